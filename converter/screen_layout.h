// Where the converter's screens put everything: the attributes, the boxes,
// and one table of the fields the run writes into (position, width,
// attribute). The screen images are painted from it (the brackets and dots
// of each field, the progress tracks, the labels beside the fields) and the
// live screen writes into it, so a field is placed in one line. Positions
// are 1-based (column, row).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/position.h"

namespace quipset::converter {

// Text attributes.
inline constexpr std::uint8_t kGrey = 0x07;         // light grey on black
inline constexpr std::uint8_t kWhite = 0x0F;        // white on black
inline constexpr std::uint8_t kPanel = 0x70;        // black on light grey
inline constexpr std::uint8_t kPanelBright = 0x7F;  // white on light grey

// A single-line box, its edges included.
struct Box {
  int left, top, right, bottom;
};

inline constexpr Box kAboutBox{5, 7, 74, 19};
inline constexpr std::array<int, 2> kAboutDividerRows = {10, 17};
inline constexpr Box kSourcePanel{4, 4, 37, 15};
inline constexpr Box kDestinationPanel{42, 4, 75, 15};
inline constexpr std::array<int, 3> kPanelDividerRows = {6, 9, 13};
inline constexpr Box kMessageBox{4, 18, 75, 21};

// The cursor's place between writes and at the end, in grey.
inline constexpr console::Position kParkedCursor(1, 24);

enum class Field {
  kTitle,  // on both screens
  // The about box.
  kAboutTitle,
  kAboutNotice,
  kAboutProgramName,
  kAboutFormatName,
  kAboutCommandName,
  // The source panel.
  kSourceName,
  kSourceSize,
  kBytesRead,
  kLinesRead,
  kTaglinesRead,
  kSourcePercent,
  kSourceBar,
  // The destination panel.
  kDestinationName,
  kBytesSaved,
  kTaglinesSaved,
  kDestinationPercent,
  kDestinationBar,
  // The message box: a detail line, then the message.
  kDetailLine,
  kMessageLine,
};

struct FieldLayout {
  Field field;
  console::Position position;  // of its first cell
  int width;                   // the cells it has in its row
  std::uint8_t attribute;      // of what is written into it
};

// The name fields cut a name to their width; the counters (and the size)
// write over the leading dots of their width and leave the rest; a
// percentage is right-aligned in its width; a bar grows over its track.
// clang-format off
inline constexpr std::array kFields = {
    FieldLayout{Field::kTitle,               console::Position(3, 2),   14, kGrey},
    FieldLayout{Field::kAboutTitle,          console::Position(7, 8),   67, kPanel},
    FieldLayout{Field::kAboutNotice,         console::Position(7, 9),   67, kPanel},
    FieldLayout{Field::kAboutProgramName,    console::Position(7, 11),   7, kPanel},
    FieldLayout{Field::kAboutFormatName,     console::Position(12, 13),  7, kPanel},
    FieldLayout{Field::kAboutCommandName,    console::Position(14, 18),  7, kPanelBright},
    FieldLayout{Field::kSourceName,          console::Position(23, 7),  12, kWhite},
    FieldLayout{Field::kSourceSize,          console::Position(23, 8),  12, kWhite},
    FieldLayout{Field::kBytesRead,           console::Position(23, 10), 12, kWhite},
    FieldLayout{Field::kLinesRead,           console::Position(23, 11), 12, kWhite},
    FieldLayout{Field::kTaglinesRead,        console::Position(23, 12), 12, kWhite},
    FieldLayout{Field::kSourcePercent,       console::Position(11, 14),  3, kWhite},
    FieldLayout{Field::kSourceBar,           console::Position(16, 14), 19, kWhite},
    FieldLayout{Field::kDestinationName,     console::Position(61, 7),  12, kWhite},
    FieldLayout{Field::kBytesSaved,          console::Position(61, 10), 12, kWhite},
    FieldLayout{Field::kTaglinesSaved,       console::Position(61, 12), 12, kWhite},
    FieldLayout{Field::kDestinationPercent,  console::Position(49, 14),  3, kWhite},
    FieldLayout{Field::kDestinationBar,      console::Position(54, 14), 19, kWhite},
    FieldLayout{Field::kDetailLine,          console::Position(6, 19),  69, kGrey},
    FieldLayout{Field::kMessageLine,         console::Position(6, 20),  69, kWhite},
};
// clang-format on

constexpr const FieldLayout& layout(Field field) {
  return kFields[static_cast<std::size_t>(field)];
}

constexpr bool in_order() {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (static_cast<std::size_t>(kFields[i].field) != i) return false;
  }
  return kFields.size() == static_cast<std::size_t>(Field::kMessageLine) + 1;
}
static_assert(in_order(), "kFields holds every field at its own index");

}  // namespace quipset::converter
