// Both images are built at compile time from a description of their frame,
// boxes, shadows and texts, so each part can be read against the screen it
// draws. Positions are 1-based (column, row).
#include "converter/screen_images.h"

#include <cstdint>
#include <string_view>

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

constexpr std::uint8_t kGrey = 0x07;         // light grey on black
constexpr std::uint8_t kWhite = 0x0F;        // white on black
constexpr std::uint8_t kPanel = 0x70;        // black on light grey
constexpr std::uint8_t kPanelBright = 0x7F;  // white on light grey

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
  // A single-line box with a blank inside, all in one attribute.
  constexpr void box(int left, int top, int right, int bottom, std::uint8_t attribute) {
    fill(left, top, right, bottom, kBlank, attribute);
    row(top, left + 1, right - 1, kHorizontal, attribute);
    row(bottom, left + 1, right - 1, kHorizontal, attribute);
    fill(left, top + 1, left, bottom - 1, kVertical, attribute);
    fill(right, top + 1, right, bottom - 1, kVertical, attribute);
    put(left, top, kTopLeft, attribute);
    put(right, top, kTopRight, attribute);
    put(left, bottom, kBottomLeft, attribute);
    put(right, bottom, kBottomRight, attribute);
  }
  constexpr void divider(int left, int right, int at_row, std::uint8_t attribute) {
    row(at_row, left + 1, right - 1, kHorizontal, attribute);
    put(left, at_row, kTeeRight, attribute);
    put(right, at_row, kTeeLeft, attribute);
  }
  // Two columns right of the box from its second row to its last, and a row
  // below it from two columns right of its left edge to the shadow's right.
  constexpr void shadow(int left, int top, int right, int bottom) {
    fill(right + 1, top + 1, right + 2, bottom, kLightShade, kGrey);
    row(bottom + 1, left + 2, right + 2, kLightShade, kGrey);
  }
  // A labelled field of twelve dots in brackets, the dots from `field`.
  constexpr void field(int label_column, int at_row, std::string_view label, int field) {
    text(label_column, at_row, kGrey, label);
    put(field - 1, at_row, '[', kGrey);
    row(at_row, field, field + 11, kMiddleDot, kGrey);
    put(field + 12, at_row, ']', kGrey);
  }
  // "Done   0%" and the empty progress track after it.
  constexpr void progress(int column, int at_row) {
    text(column, at_row, kGrey, "Done   0%");
    put(column + 9, at_row, kRightHalf, kGrey);
    row(at_row, column + 10, column + 28, kLightShade, kGrey);
    put(column + 29, at_row, kLeftHalf, kGrey);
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
  p.box(5, 7, 74, 19, kPanel);
  p.shadow(5, 7, 74, 19);
  p.divider(5, 74, 10, kPanel);
  p.divider(5, 74, 17, kPanel);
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

  p.box(4, 4, 37, 15, kGrey);
  p.shadow(4, 4, 37, 15);
  p.text(6, 5, kWhite, "Source");
  p.divider(4, 37, 6, kGrey);
  p.divider(4, 37, 9, kGrey);
  p.divider(4, 37, 13, kGrey);
  p.field(6, 7, "Filename", 23);
  p.field(6, 8, "Size in bytes", 23);
  p.field(6, 10, "Bytes readed", 23);
  p.field(6, 11, "Lines readed", 23);
  p.field(6, 12, "Taglines readed", 23);
  p.progress(6, 14);

  p.box(42, 4, 75, 15, kGrey);
  p.shadow(42, 4, 75, 15);
  p.text(44, 5, kWhite, "Destination");
  p.divider(42, 75, 6, kGrey);
  p.divider(42, 75, 9, kGrey);
  p.divider(42, 75, 13, kGrey);
  p.field(44, 7, "Filename", 61);
  p.field(44, 10, "Bytes saved", 61);
  p.field(44, 12, "Taglines saved", 61);
  p.progress(44, 14);

  p.box(4, 18, 75, 21, kGrey);
  p.shadow(4, 18, 75, 21);
  return p.image;
}

constexpr ScreenImage kAboutScreen = make_about_screen();
constexpr ScreenImage kWorkingScreen = make_working_screen();

}  // namespace

const console::ScreenImage& about_screen_image() { return kAboutScreen; }
const console::ScreenImage& working_screen_image() { return kWorkingScreen; }

}  // namespace quipset::converter
