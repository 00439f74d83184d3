// The boot screen: the double-line frame on blue, the greeting by the hour,
// the date line, the last-use line, the invitation line, the tagline from
// row 14, the footer with author and tagline number, and the key wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "collection/quipset_reader.h"
#include "collection/source_rules.h"
#include "console/clock.h"
#include "console/pc.h"
#include "format/header.h"
#include "platform/files.h"

namespace quipset::bootshow {

inline constexpr std::uint8_t kFrameAttribute = 0x1C;
inline constexpr std::uint8_t kGreetingAttribute = 0x9A;
inline constexpr std::uint8_t kFooterAttribute = 0x1F;

// PC colour numbers the console lines use, over the blue background.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;

// A tagline reaching this many lines does not fit above the footer.
inline constexpr int kTooManyLines = static_cast<int>(collection::kMostShownLines) + 1;
inline constexpr int kFirstTaglineRow = 14;
// One line of a record is collected here; the rest of a longer line (only a
// damaged file holds one) is dropped.
inline constexpr std::size_t kLineBufferSize = 256;

std::string_view greeting_for_hour(int hour);
std::string date_line(const console::LocalTime& time);

// Background, frame, greeting, date line, last-use line and invitation
// line. The run date and time are read here, once, and returned.
console::LocalTime draw_boot_screen(console::Pc& pc, platform::FileSystem& files);

enum class TaglineFit { kFits, kTooBig };

// Shows the lines of a record's bytes (after its mark), from row 14, as
// plain text (a '%' is only a '%'). Stops with kTooBig as soon as the ninth
// line is drawn. The first BEL rings the bell; later ones are dropped, so
// the screen rings at most once.
TaglineFit show_tagline(console::Pc& pc, std::string_view record);

// The author field (30 bytes, up to a zero byte) and the tagline number.
void draw_footer(console::Pc& pc, const collection::QuipsetReader& file, std::uint16_t number);

// Hides the cursor, waits for one key (or until `limit` has passed), and
// sets the cursor shape again.
void await_key(console::Pc& pc, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace quipset::bootshow
