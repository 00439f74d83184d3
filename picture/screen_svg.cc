#include "picture/screen_svg.h"

#include <array>
#include <cstdio>
#include <map>
#include <utility>

#include "console/text_memory.h"
#include "console/vga_palette.h"
#include "text/cp437.h"

namespace quipset::picture {

namespace {

using console::kColumns;
using console::kRows;

// Line weights of a box-drawing character towards its four sides:
// 0 none, 1 single, 2 double.
struct Arms {
  int left, right, up, down;
};

// The box-drawing characters of code page 437, 0xB3 to 0xDA.
constexpr std::array<Arms, 0xDA - 0xB3 + 1> kBoxArms = {{
    {0, 0, 1, 1},  // B3 │
    {1, 0, 1, 1},  // B4 ┤
    {2, 0, 1, 1},  // B5 ╡
    {1, 0, 2, 2},  // B6 ╢
    {1, 0, 0, 2},  // B7 ╖
    {2, 0, 0, 1},  // B8 ╕
    {2, 0, 2, 2},  // B9 ╣
    {0, 0, 2, 2},  // BA ║
    {2, 0, 0, 2},  // BB ╗
    {2, 0, 2, 0},  // BC ╝
    {1, 0, 2, 0},  // BD ╜
    {2, 0, 1, 0},  // BE ╛
    {1, 0, 0, 1},  // BF ┐
    {0, 1, 1, 0},  // C0 └
    {1, 1, 1, 0},  // C1 ┴
    {1, 1, 0, 1},  // C2 ┬
    {0, 1, 1, 1},  // C3 ├
    {1, 1, 0, 0},  // C4 ─
    {1, 1, 1, 1},  // C5 ┼
    {0, 2, 1, 1},  // C6 ╞
    {0, 1, 2, 2},  // C7 ╟
    {0, 2, 2, 0},  // C8 ╚
    {0, 2, 0, 2},  // C9 ╔
    {2, 2, 2, 0},  // CA ╩
    {2, 2, 0, 2},  // CB ╦
    {0, 2, 2, 2},  // CC ╠
    {2, 2, 0, 0},  // CD ═
    {2, 2, 2, 2},  // CE ╬
    {2, 2, 1, 0},  // CF ╧
    {1, 1, 2, 0},  // D0 ╨
    {2, 2, 0, 1},  // D1 ╤
    {1, 1, 0, 2},  // D2 ╥
    {0, 1, 2, 0},  // D3 ╙
    {0, 2, 1, 0},  // D4 ╘
    {0, 2, 0, 1},  // D5 ╒
    {0, 1, 0, 2},  // D6 ╓
    {1, 1, 2, 2},  // D7 ╫
    {2, 2, 1, 1},  // D8 ╪
    {1, 0, 1, 0},  // D9 ┘
    {0, 1, 0, 1},  // DA ┌
}};

constexpr double kGap = 2.5;  // half the distance between the lines of a double line

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string colour(int index) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(console::kVgaPalette[index]));
  return text;
}

void move_line(std::string& path, double x1, double y1, double x2, double y2) {
  path += "M";
  path += number(x1);
  path += " ";
  path += number(y1);
  path += "L";
  path += number(x2);
  path += " ";
  path += number(y2);
}

// The lines of one box-drawing character as path data. Each arm runs from
// the cell's edge towards its centre; where arms meet, each line stops at,
// or runs on to, the line it joins, so corners, tees and crossings close as
// the PC's character generator draws them.
void box_path(std::string& path, const Arms& arms, double left, double top) {
  const double cx = left + kCellWidth / 2.0, cy = top + kCellHeight / 2.0;
  const double right = left + kCellWidth, bottom = top + kCellHeight;
  auto gap = [](int weight) { return weight == 2 ? kGap : 0.0; };

  // Horizontal arms, towards the side `s` (-1 left, +1 right).
  for (int s : {-1, 1}) {
    int weight = s < 0 ? arms.left : arms.right;
    int opposite = s < 0 ? arms.right : arms.left;
    double edge = s < 0 ? left : right;
    if (weight == 1) {
      double inner = cx;
      if (opposite == 0) {
        if (arms.up == 2 && arms.down == 2)
          inner = cx + s * kGap;
        else if (arms.up == 2 || arms.down == 2)
          inner = cx - s * kGap;
      }
      move_line(path, inner, cy, edge, cy);
    } else if (weight == 2) {
      for (int side : {-1, 1}) {  // the upper, then the lower line
        int near = side < 0 ? arms.up : arms.down;
        int far = side < 0 ? arms.down : arms.up;
        double inner = near ? cx + s * gap(near) : far ? cx - s * gap(far) : cx;
        move_line(path, inner, cy + side * kGap, edge, cy + side * kGap);
      }
    }
  }
  // Vertical arms, towards the side `s` (-1 up, +1 down).
  for (int s : {-1, 1}) {
    int weight = s < 0 ? arms.up : arms.down;
    int opposite = s < 0 ? arms.down : arms.up;
    double edge = s < 0 ? top : bottom;
    if (weight == 1) {
      double inner = cy;
      if (opposite == 0) {
        if (arms.left == 2 && arms.right == 2)
          inner = cy + s * kGap;
        else if (arms.left == 2 || arms.right == 2)
          inner = cy - s * kGap;
      }
      move_line(path, cx, inner, cx, edge);
    } else if (weight == 2) {
      for (int side : {-1, 1}) {  // the left, then the right line
        int near = side < 0 ? arms.left : arms.right;
        int far = side < 0 ? arms.right : arms.left;
        double inner = near ? cy + s * gap(near) : far ? cy - s * gap(far) : cy;
        move_line(path, cx + side * kGap, inner, cx + side * kGap, edge);
      }
    }
  }
}

// The block characters as rectangles: x, y, width, height in cells, and
// the share of the foreground colour a shade shows.
struct Block {
  std::uint8_t character;
  double x, y, width, height, opacity;
};

constexpr std::array<Block, 8> kBlocks = {{
    {0xB0, 0, 0, 1, 1, 0.25},   // ░
    {0xB1, 0, 0, 1, 1, 0.5},    // ▒
    {0xB2, 0, 0, 1, 1, 0.75},   // ▓
    {0xDB, 0, 0, 1, 1, 1},      // █
    {0xDC, 0, 0.5, 1, 0.5, 1},  // ▄
    {0xDD, 0, 0, 0.5, 1, 1},    // ▌
    {0xDE, 0.5, 0, 0.5, 1, 1},  // ▐
    {0xDF, 0, 0, 1, 0.5, 1},    // ▀
}};

const Block* block_of(std::uint8_t character) {
  for (const Block& block : kBlocks) {
    if (block.character == character) return &block;
  }
  return nullptr;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// Everything drawn in one foreground colour, blinking or not.
struct Layer {
  std::string shapes;
  std::string box_lines;
  std::map<int, std::string> rows;  // row -> its glyphs, one <text> each
};

}  // namespace

std::string screen_svg(std::span<const std::uint8_t, console::kScreenBytes> dump) {
  const int width = kColumns * kCellWidth, height = kRows * kCellHeight;
  std::string backgrounds;
  std::map<std::pair<bool, int>, Layer> layers;  // (blinking, colour)

  for (int row = 0; row < kRows; ++row) {
    const double top = row * kCellHeight;
    for (int column = 0; column < kColumns;) {
      // One rectangle for each run of cells with the same background.
      int background = (dump[row * console::kRowBytes + column * 2 + 1] >> 4) & 0x07;
      int run = column;
      while (run < kColumns &&
             ((dump[row * console::kRowBytes + run * 2 + 1] >> 4) & 0x07) == background) {
        ++run;
      }
      backgrounds += "<rect x=\"" + number(column * kCellWidth) + "\" y=\"" + number(top) +
                     "\" width=\"" + number((run - column) * kCellWidth) + "\" height=\"" +
                     number(kCellHeight) + "\" fill=\"" + colour(background) + "\"/>\n";
      column = run;
    }
    for (int column = 0; column < kColumns; ++column) {
      std::uint8_t character = dump[row * console::kRowBytes + column * 2];
      std::uint8_t attribute = dump[row * console::kRowBytes + column * 2 + 1];
      if (character == 0x00 || character == 0x20 || character == 0xFF) continue;
      Layer& layer = layers[{(attribute & 0x80) != 0, attribute & 0x0F}];
      const double left = column * kCellWidth;
      if (const Block* block = block_of(character)) {
        layer.shapes += "<rect x=\"" + number(left + block->x * kCellWidth) + "\" y=\"" +
                        number(top + block->y * kCellHeight) + "\" width=\"" +
                        number(block->width * kCellWidth) + "\" height=\"" +
                        number(block->height * kCellHeight) + "\"";
        if (block->opacity < 1) layer.shapes += " fill-opacity=\"" + number(block->opacity) + "\"";
        layer.shapes += "/>";
      } else if (character >= 0xB3 && character <= 0xDA) {
        box_path(layer.box_lines, kBoxArms[character - 0xB3], left, top);
      } else {
        // One element per glyph, centred in its cell: a run of glyphs in
        // one element would follow the viewer's font, not the grid.
        std::string& glyphs = layer.rows[row];
        glyphs += "<text x=\"" + number(left + kCellWidth / 2.0) + "\">";
        append_escaped(glyphs, text::cp437_glyph_utf8(character));
        glyphs += "</text>";
      }
    }
  }

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
  svg +=
      "<style>text { font-family: 'DejaVu Sans Mono', Menlo, Consolas, monospace; "
      "font-size: 15px; text-anchor: middle; white-space: pre; }</style>\n";
  svg += "<g shape-rendering=\"crispEdges\">\n" + backgrounds + "</g>\n";
  for (const auto& [key, layer] : layers) {
    const auto& [blinking, foreground] = key;
    std::string fill = colour(foreground);
    svg += blinking ? "<g class=\"blink\">\n<animate attributeName=\"visibility\" "
                      "values=\"visible;hidden\" dur=\"0.5s\" calcMode=\"discrete\" "
                      "repeatCount=\"indefinite\"/>\n"
                    : "<g>\n";
    if (!layer.shapes.empty()) {
      svg += "<g fill=\"" + fill + "\" shape-rendering=\"crispEdges\">" + layer.shapes + "</g>\n";
    }
    if (!layer.box_lines.empty()) {
      svg += "<path fill=\"none\" stroke=\"" + fill +
             "\" stroke-width=\"1.5\" "
             "stroke-linecap=\"square\" d=\"" +
             layer.box_lines + "\"/>\n";
    }
    if (!layer.rows.empty()) {
      svg += "<g fill=\"" + fill + "\">\n";
      for (const auto& [row, glyphs] : layer.rows) {
        svg += "<g transform=\"translate(0 " + number(row * kCellHeight + 12) + ")\">" + glyphs +
               "</g>\n";
      }
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace quipset::picture
