/*
 * Draws the boot screen in steps meant to run in order: draw_boot_screen clears to blue and puts
 * up the fixed texts, show_tagline adds the record's lines, draw_footer the author and number, and
 * await_key holds the result. Frame, greeting and footer go straight to cells with their own
 * attributes, while the other texts go through the console and depend on its current colours and
 * cursor. A kTooBig tagline has already been drawn down to its last allowed row.
 */
#include "bootshow/boot_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "bootshow/direct_writer.h"
#include "bootshow/usage_log.h"
#include "collection/source_rules.h"
#include "format/layout.h"

namespace quipset::bootshow {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Bytes of the author field the footer shows ("%1.30s").
using collection::kFooterAuthorBytes;

// The side loop also marks the last row, so the bottom border has to come after it and replace
// those two bars with corners.
void draw_frame(console::Pc& pc) {
  const std::string rule(console::kColumns - 2, '\xCD');
  write_direct(pc, console::Cell(0, 0), kFrameAttribute, "\xC9" + rule + "\xBB");
  for (int row = 1; row < console::kRows; ++row) {
    write_direct(pc, console::Cell(row, 0), kFrameAttribute, "\xBA");
    write_direct(pc, console::Cell(row, console::kColumns - 1), kFrameAttribute, "\xBA");
  }
  write_direct(pc, console::Cell(console::kRows - 1, 0), kFrameAttribute, "\xC8" + rule + "\xBC");
}

void write_line(console::Console& console, console::Position position, int colour,
                std::string_view text) {
  console.set_foreground(colour);
  console.move_cursor(position);
  console.write_text(text);
}

// One line of a tagline, from column 5 of `row`. The console rings a BEL and
// draws nothing for it; the screen rings once, however many BELs its tagline
// holds, so each after the first is left out.
void write_tagline_line(console::Console& console, int row, std::string_view text, bool& rung) {
  // Declared outside the branch because text views it until the write below.
  std::string kept;
  if (text.find('\a') != std::string_view::npos) {
    for (char c : text) {
      if (c == '\a') {
        if (rung) continue;
        rung = true;
      }
      kept += c;
    }
    text = kept;
  }
  write_line(console, console::Position(5, row), kLightGreen, text);
}

}  // namespace

// Both limits are inclusive: 12 is still morning, 13 to 19 afternoon, 20 and later night.
std::string_view greeting_for_hour(int hour) {
  if (hour <= 12) return "!!! Good Morning, Master !!!";
  if (hour <= 19) return "!!! Good Afternoon, Master !!!";
  return "!!! Good Night, Master !!!";
}

// A month outside 1 to 12 leaves the name empty instead of indexing past the table. The precision
// in %1.2d pads with zeros, so 7:5 becomes 07:05.
std::string date_line(const console::LocalTime& time) {
  std::string_view month =
      time.month >= 1 && time.month <= 12 ? kMonthNames[time.month - 1] : std::string_view{};
  char line[128];
  std::snprintf(line, sizeof line, "Today is %1.2d of %.*s of %d. And are %1.2d:%1.2d hours!",
                time.day, static_cast<int>(month.size()), month.data(), time.year, time.hour,
                time.minute);
  return line;
}

console::LocalTime draw_boot_screen(console::Pc& pc, platform::FileSystem& files) {
  console::Console& console = pc.console();
  // Set before the clear, which fills the blank cells with the current background.
  console.set_background(kBlue);
  console.clear_screen();
  draw_frame(pc);
  const console::LocalTime now = pc.local_time();
  write_direct(pc, console::Cell(2, 25), kGreetingAttribute, greeting_for_hour(now.hour));
  write_line(console, console::Position(15, 6), kLightRed, date_line(now));
  write_line(console, console::Position(21, 8), kYellow, "Last used on ");
  show_last_use(console, files);
  write_line(console, console::Position(21, 11), kLightMagenta,
             "To light your day this Quipset(C) says: ");
  return now;
}

// A line is drawn only when its LF arrives, so bytes after the last LF are dropped, and a record
// without one draws nothing and returns kFits.
TaglineFit show_tagline(console::Pc& pc, std::string_view record) {
  console::Console& console = pc.console();
  std::array<std::uint8_t, kLineBufferSize> line;
  std::size_t line_length = 0;
  int row = kFirstTaglineRow;
  int lines_drawn = 0;
  bool rung = false;
  for (char c : record) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte != '\n') {
      if (line_length < line.size()) line[line_length++] = byte;
      continue;
    }
    write_tagline_line(console, row,
                       std::string_view(reinterpret_cast<const char*>(line.data()), line_length),
                       rung);
    line_length = 0;
    ++row;
    if (++lines_drawn == kTooManyLines) return TaglineFit::kTooBig;
  }
  return TaglineFit::kFits;
}

void draw_footer(console::Pc& pc, const collection::QuipsetReader& file, std::uint16_t number) {
  // Zero-filled with one byte to spare, so the copy is a terminated string even when the author
  // takes all 30 bytes.
  std::array<char, kFooterAuthorBytes + 1> author{};
  const auto& field = file.header().author_field;
  std::copy_n(field.begin(), kFooterAuthorBytes, author.begin());
  write_direct_format(pc, console::Cell(23, 48), kFooterAttribute, "%1.30s", author.data());
  write_direct_format(pc, console::Cell(23, 2), kFooterAttribute, "TagLine Number: %1.4d", number);
}

void await_key(console::Pc& pc, std::optional<std::chrono::milliseconds> limit) {
  // A start line after the end line hides the cursor.
  pc.console().set_cursor_shape(1, 0);
  pc.read_key(limit);
  pc.console().set_cursor_shape(4, 4);
}

}  // namespace quipset::bootshow
