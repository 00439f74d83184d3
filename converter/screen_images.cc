// Both images are built at compile time from a description of their frame,
// boxes, shadows and texts, so each part can be read against the screen it
// draws; the boxes and the fields the run writes into are the layout's.
// Positions are 1-based (column, row).
#include "converter/screen_images.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "converter/screen_layout.h"

namespace quipset::converter {
namespace {

using console::ScreenImage;

// Code page 437 characters of the images.
constexpr std::uint8_t kMediumShade = 0xB1;  // ▒
constexpr std::uint8_t kLightShade = 0xB0;   // ░
constexpr std::uint8_t kUpperHalf = 0xDF;    // ▀
constexpr std::uint8_t kFullBlock = 0xDB;    // █
constexpr std::uint8_t kRightHalf = 0xDE;    // ▐
constexpr std::uint8_t kLeftHalf = 0xDD;     // ▌
constexpr std::uint8_t kMiddleDot = 0xFA;    // ·
constexpr std::uint8_t kTopLeft = 0xDA;      // ┌
constexpr std::uint8_t kTopRight = 0xBF;     // ┐
constexpr std::uint8_t kBottomLeft = 0xC0;   // └
constexpr std::uint8_t kBottomRight = 0xD9;  // ┘
constexpr std::uint8_t kHorizontal = 0xC4;   // ─
constexpr std::uint8_t kVertical = 0xB3;     // │
constexpr std::uint8_t kTeeRight = 0xC3;     // ├
constexpr std::uint8_t kTeeLeft = 0xB4;      // ┤
constexpr std::uint8_t kBlank = 0x20;

struct Painter {
  ScreenImage image{};

  constexpr void put(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    std::size_t at = static_cast<std::size_t>((row - 1) * console::kRowBytes + (column - 1) * 2);
    image[at] = character;
    image[at + 1] = attribute;
  }
  constexpr void fill(int left, int top, int right, int bottom, std::uint8_t character,
                      std::uint8_t attribute) {
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) put(column, row, character, attribute);
    }
  }
  constexpr void row(int row, int left, int right, std::uint8_t character, std::uint8_t attribute) {
    fill(left, row, right, row, character, attribute);
  }
  constexpr void text(int column, int row, std::uint8_t attribute, std::string_view text) {
    for (char c : text) put(column++, row, static_cast<std::uint8_t>(c), attribute);
  }
  // A single-line box with a blank inside, all in one attribute, its
  // dividers, and its shadow: two columns right of the box from its second
  // row to its last, and a row below it from two columns right of its left
  // edge to the shadow's right.
  template <std::size_t kDividers>
  constexpr void box(const Box& b, std::uint8_t attribute,
                     const std::array<int, kDividers>& divider_rows) {
    fill(b.left, b.top, b.right, b.bottom, kBlank, attribute);
    row(b.top, b.left + 1, b.right - 1, kHorizontal, attribute);
    row(b.bottom, b.left + 1, b.right - 1, kHorizontal, attribute);
    fill(b.left, b.top + 1, b.left, b.bottom - 1, kVertical, attribute);
    fill(b.right, b.top + 1, b.right, b.bottom - 1, kVertical, attribute);
    put(b.left, b.top, kTopLeft, attribute);
    put(b.right, b.top, kTopRight, attribute);
    put(b.left, b.bottom, kBottomLeft, attribute);
    put(b.right, b.bottom, kBottomRight, attribute);
    fill(b.right + 1, b.top + 1, b.right + 2, b.bottom, kLightShade, kGrey);
    row(b.bottom + 1, b.left + 2, b.right + 2, kLightShade, kGrey);
    for (int at_row : divider_rows) {
      row(at_row, b.left + 1, b.right - 1, kHorizontal, attribute);
      put(b.left, at_row, kTeeRight, attribute);
      put(b.right, at_row, kTeeLeft, attribute);
    }
  }
  // A panel's heading, and the column its labels start at.
  static constexpr int label_column(const Box& panel) { return panel.left + 2; }
  constexpr void heading(const Box& panel, std::string_view heading) {
    text(label_column(panel), panel.top + 1, kWhite, heading);
  }
  // A labelled field: its cells as dots, in brackets.
  constexpr void field(const Box& panel, std::string_view label, Field f) {
    const FieldLayout& at = layout(f);
    const int column = at.position.column;
    const int at_row = at.position.row;
    text(label_column(panel), at_row, kGrey, label);
    put(column - 1, at_row, '[', kGrey);
    row(at_row, column, column + at.width - 1, kMiddleDot, kGrey);
    put(column + at.width, at_row, ']', kGrey);
  }
  // "Done", the percentage's field showing 0 and a % after it, and the bar's
  // field as the empty progress track.
  constexpr void progress(const Box& panel, Field percent, Field bar) {
    const FieldLayout& number = layout(percent);
    const FieldLayout& track = layout(bar);
    const int at_row = number.position.row;
    const int number_end = number.position.column + number.width;
    const int track_end = track.position.column + track.width;
    text(label_column(panel), at_row, kGrey, "Done");
    put(number_end - 1, at_row, '0', kGrey);
    put(number_end, at_row, '%', kGrey);
    put(track.position.column - 1, at_row, kRightHalf, kGrey);
    row(at_row, track.position.column, track_end - 1, kLightShade, kGrey);
    put(track_end, at_row, kLeftHalf, kGrey);
  }
};

// The frame both screens share; only the title area and the bottom row
// differ in attribute.
constexpr Painter frame(std::uint8_t title_area) {
  Painter p;
  p.row(1, 1, 6, kMediumShade, kPanel);
  p.row(1, 7, 39, kUpperHalf, kPanel);
  p.row(1, 40, 80, kMediumShade, kPanel);
  p.put(1, 2, kFullBlock, kPanelBright);
  p.row(2, 2, 17, kBlank, title_area);
  p.row(2, 18, 39, kMediumShade, kGrey);
  p.row(2, 40, 79, kMediumShade, kPanel);
  p.put(80, 2, kFullBlock, kPanelBright);
  p.fill(1, 3, 1, 23, kBlank, kPanel);
  p.fill(2, 3, 79, 23, kMediumShade, kGrey);
  p.fill(80, 3, 80, 23, kBlank, kPanel);
  p.row(24, 1, 80, kUpperHalf, kGrey);
  p.row(25, 1, 80, kBlank, title_area);
  return p;
}

constexpr ScreenImage make_about_screen() {
  Painter p = frame(kWhite);
  p.box(kAboutBox, kPanel, kAboutDividerRows);
  p.text(15, 11, kPanel, "is a utility program that allows you to convert ASCII text");
  p.text(7, 12, kPanel, "files, containing your user-defined tag-lines, to be converted");
  p.text(7, 13, kPanel, "into");
  p.text(20, 13, kPanel, "special tag file format.");
  p.text(7, 16, kPanel, "See User's manual for detailed informations.");
  p.text(7, 18, kPanelBright, "Usage:");
  p.text(22, 18, kPanelBright, "filename.ext");
  return p.image;
}

constexpr ScreenImage make_working_screen() {
  Painter p = frame(kGrey);

  p.box(kSourcePanel, kGrey, kPanelDividerRows);
  p.heading(kSourcePanel, "Source");
  p.field(kSourcePanel, "Filename", Field::kSourceName);
  p.field(kSourcePanel, "Size in bytes", Field::kSourceSize);
  p.field(kSourcePanel, "Bytes readed", Field::kBytesRead);
  p.field(kSourcePanel, "Lines readed", Field::kLinesRead);
  p.field(kSourcePanel, "Taglines readed", Field::kTaglinesRead);
  p.progress(kSourcePanel, Field::kSourcePercent, Field::kSourceBar);

  p.box(kDestinationPanel, kGrey, kPanelDividerRows);
  p.heading(kDestinationPanel, "Destination");
  p.field(kDestinationPanel, "Filename", Field::kDestinationName);
  p.field(kDestinationPanel, "Bytes saved", Field::kBytesSaved);
  p.field(kDestinationPanel, "Taglines saved", Field::kTaglinesSaved);
  p.progress(kDestinationPanel, Field::kDestinationPercent, Field::kDestinationBar);

  p.box(kMessageBox, kGrey, std::array<int, 0>{});
  return p.image;
}

constexpr ScreenImage kAboutScreen = make_about_screen();
constexpr ScreenImage kWorkingScreen = make_working_screen();

}  // namespace

const console::ScreenImage& about_screen_image() { return kAboutScreen; }
const console::ScreenImage& working_screen_image() { return kWorkingScreen; }

}  // namespace quipset::converter
