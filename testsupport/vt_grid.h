// A small terminal that replays what the presenter and the
// terminal link send onto a grid of cells, so tests judge the output by
// what it does to a screen, not by its bytes. It knows only the sequences a
// terminal of the VT100/xterm family would act on here; anything else, and
// any raw control byte, is recorded as an error so a test can insist on
// none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace quipset::testsupport {

// A colour as the output selected it. Kind is part of the comparison, so indexed(1) and rgb(1)
// differ, while renditions 31 and 38;5;1 both give indexed(1) and compare equal.
struct VtColour {
  enum Kind { kDefault, kIndexed, kRgb };
  Kind kind = kDefault;
  std::uint32_t value = 0;  // palette index, or 0xRRGGBB

  static VtColour indexed(std::uint32_t index) { return {kIndexed, index}; }
  static VtColour rgb(std::uint32_t colour) { return {kRgb, colour}; }
  bool operator==(const VtColour&) const = default;
};

// The rendition in force when a glyph is printed. A default-made one is what rendition 0 goes back
// to.
struct VtStyle {
  VtColour foreground;
  VtColour background;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const VtStyle&) const = default;
};

struct VtCell {
  char32_t glyph = U' ';
  VtStyle style;
  bool operator==(const VtCell&) const = default;
};

// Bytes enter by feed(), which lets step() take one element at a time and pass it to print(),
// control() or escape(). The main and alternate screens are separate row-by-row grids of the same
// size; the cursor, style and modes are shared by both, and screen() picks the grid the output
// acts on.
class VtGrid {
 public:
  // Both sizes must be at least 1, as print() writes at the cursor without a check. The alternate
  // grid copies the main one, which is declared, and so built, first.
  VtGrid(int rows, int columns)
      : rows_(rows), columns_(columns), main_(cells(rows, columns)), alternate_(main_) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The indices are 0-based and unchecked: a column equal to the width reads the start of the next
  // row.
  const VtCell& cell(int row, int column) const { return screen()[row * columns_ + column]; }

  // The window changes size; content is kept where it still fits.
  void resize(int rows, int columns) {
    // This reads the old rows_ and columns_, so both grids must be converted before those are
    // changed.
    auto resized = [&](const std::vector<VtCell>& old) {
      std::vector<VtCell> grid = cells(rows, columns);
      for (int r = 0; r < std::min(rows, rows_); ++r) {
        for (int c = 0; c < std::min(columns, columns_); ++c) {
          // Each side uses its own width: going from 80 to 40 columns, row 1 column 2 moves from
          // index 82 to 42.
          grid[r * columns + c] = old[r * columns_ + c];
        }
      }
      return grid;
    };
    main_ = resized(main_);
    alternate_ = resized(alternate_);
    rows_ = rows;
    columns_ = columns;
    row_ = std::min(row_, rows - 1);
    column_ = std::min(column_, columns - 1);
    // The cursor may no longer be in the last column, so a wrap held for it is dropped.
    wrap_pending_ = false;
  }

  void feed(std::string_view bytes) {
    // Output may be cut anywhere between calls. After "ESC [ 3" nothing is acted on; when "1m"
    // follows, the joined bytes are read from the ESC again.
    pending_.append(bytes);
    std::size_t at = 0;
    while (at < pending_.size()) {
      const std::size_t used = step(std::string_view(pending_).substr(at));
      if (used == 0) break;  // the rest is an unfinished sequence
      at += used;
    }
    pending_.erase(0, at);
  }

  // The state a test looks at.
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // the last DECSCUSR value
  bool autowrap() const { return autowrap_; }
  bool alternate_screen() const { return on_alternate_; }
  const VtStyle& style() const { return style_; }
  int bells() const { return bells_; }
  int scrolls() const { return scrolls_; }  // lines scrolled off the top
  // Glyphs written over the last column again with autowrap off: text that
  // ran past the window's edge.
  int overruns() const { return overruns_; }
  const std::vector<std::string>& errors() const { return errors_; }
  // False while the output so far ends inside a sequence or a character.
  bool idle() const { return pending_.empty(); }

 private:
  static std::vector<VtCell> cells(int rows, int columns) {
    return std::vector<VtCell>(static_cast<std::size_t>(rows) * columns);
  }
  std::vector<VtCell>& screen() { return on_alternate_ ? alternate_ : main_; }
  const std::vector<VtCell>& screen() const { return on_alternate_ ? alternate_ : main_; }

  void error(std::string what) { errors_.push_back(std::move(what)); }

  // Acts on the element at the start of `bytes`; returns its length, or 0
  // when it is not complete yet.
  std::size_t step(std::string_view bytes) {
    // Unsigned, or bytes from 0x80 up could be negative and pass for control bytes.
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c == 0x1B) return escape(bytes);
    if (c < 0x20 || c == 0x7F) {
      control(c);
      return 1;
    }
    if (c < 0x80) {
      print(c);
      return 1;
    }
    const text::Utf8Front front = text::utf8_front(bytes);
    // The character's remaining bytes may come with the next feed.
    if (front.kind == text::Utf8Front::Kind::kShort) return 0;
    if (front.kind == text::Utf8Front::Kind::kBroken) {
      // Bytes below 0x80 were handled above, so below 0xC0 means 0x80 to 0xBF. Only one byte is
      // used up, and reading resumes at the next.
      error(c < 0xC0 ? "stray UTF-8 continuation byte" : "broken UTF-8 character");
      return 1;
    }
    print(front.code_point);
    return front.length;
  }

  void control(unsigned char c) {
    switch (c) {
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        break;
      case '\n':
        // The column stays as it is; going to the line's start takes a carriage return as well.
        line_feed();
        break;
      case '\a':
        ++bells_;
        break;
      case '\b':
        if (column_ > 0) --column_;
        wrap_pending_ = false;
        break;
      default:
        error("raw control byte " + std::to_string(c));
    }
  }

  void line_feed() {
    wrap_pending_ = false;
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    // On the last row the top row is dropped and a blank one added, so the grid keeps its size and
    // the cursor its place.
    auto& grid = screen();
    grid.erase(grid.begin(), grid.begin() + columns_);
    grid.resize(grid.size() + columns_, blank());
    ++scrolls_;
  }

  void print(char32_t glyph) {
    // Filling the last column leaves the cursor there with the wrap held back. In 80 columns the
    // 80th glyph lands in column 79; the 81st goes to column 0 of the next row, or with autowrap
    // off replaces the one in column 79 and counts as an overrun.
    if (wrap_pending_) {
      if (autowrap_) {
        column_ = 0;
        line_feed();
      } else {
        ++overruns_;
      }
    }
    screen()[row_ * columns_ + column_] = VtCell{glyph, style_};
    if (column_ + 1 < columns_) {
      ++column_;
      wrap_pending_ = false;
    } else {
      wrap_pending_ = true;
    }
  }

  // What erasing and scrolling leave behind: a space with the current background, but no other
  // part of the current style.
  VtCell blank() const {
    VtCell cell;
    cell.style.background = style_.background;
    return cell;
  }

  // Reads one escape sequence and, like step(), returns the bytes used or 0 for more to come. Only
  // sequences opened by ESC [ are carried out.
  std::size_t escape(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] != '[') {
      error("escape sequence ESC " + std::string(1, bytes[1]));
      return 2;
    }
    std::size_t i = 2;
    std::string parameters;
    std::string intermediates;
    for (; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c >= 0x30 && c <= 0x3F) {
        parameters += static_cast<char>(c);
      } else if (c >= 0x20 && c <= 0x2F) {
        intermediates += static_cast<char>(c);
      } else if (c >= 0x40 && c <= 0x7E) {
        control_sequence(parameters, intermediates, static_cast<char>(c));
        return i + 1;
      } else {
        error("malformed control sequence");
        // The offending byte is not used up, so step() reads it next: an ESC that breaks off one
        // sequence still starts another.
        return i;
      }
    }
    return 0;
  }

  // Splits at semicolons, keeping omitted values as -1: "1;;3" gives 1, -1, 3, and an empty text
  // gives a single -1, so the result is never empty.
  static std::vector<int> numbers(std::string_view text) {
    std::vector<int> values;
    int value = -1;  // -1: omitted
    for (char c : text) {
      if (c == ';') {
        values.push_back(value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      }
    }
    values.push_back(value);
    return values;
  }

  void control_sequence(const std::string& parameters, const std::string& intermediates,
                        char final) {
    const std::string name = parameters + intermediates + final;
    const bool is_private = !parameters.empty() && parameters[0] == '?';
    const std::vector<int> p = numbers(is_private ? parameters.substr(1) : parameters);
    // A value that was omitted or lies past the end takes the fallback, so "5H" means row 5,
    // column 1.
    auto arg = [&](std::size_t i, int fallback) {
      return i < p.size() && p[i] >= 0 ? p[i] : fallback;
    };
    if (is_private && (final == 'h' || final == 'l') && intermediates.empty()) {
      const bool set = final == 'h';
      // One sequence may set several modes: "?7;25l" turns off both autowrap and the cursor.
      for (int mode : p) {
        if (mode == 7) {
          autowrap_ = set;
        } else if (mode == 25) {
          cursor_visible_ = set;
        } else if (mode == 1049) {
          switch_screen(set);
        } else {
          error("private mode " + std::to_string(mode));
        }
      }
      return;
    }
    if (is_private) {
      error("control sequence " + name);
      return;
    }
    if (intermediates == " " && final == 'q') {
      cursor_shape_ = arg(0, 0);
      return;
    }
    if (!intermediates.empty()) {
      error("control sequence " + name);
      return;
    }
    // A change of style between the glyph in the last column and the next must not lose the wrap;
    // moves and erasures drop it. Private modes and the cursor shape have returned above and do
    // not pass through here.
    wrap_pending_ = wrap_pending_ && final == 'm';
    switch (final) {
      case 'H':
      case 'f':
        // Positions arrive 1-based. Clamping before the subtraction turns 0 into the first row and
        // 999 into the last.
        row_ = std::clamp(arg(0, 1), 1, rows_) - 1;
        column_ = std::clamp(arg(1, 1), 1, columns_) - 1;
        break;
      case 'A':
        // Relative moves stop at the edges and do not scroll.
        row_ = std::max(0, row_ - arg(0, 1));
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + arg(0, 1));
        break;
      case 'C':
        column_ = std::min(columns_ - 1, column_ + arg(0, 1));
        break;
      case 'D':
        column_ = std::max(0, column_ - arg(0, 1));
        break;
      case 'J':
        erase(arg(0, 0), true);
        break;
      case 'K':
        erase(arg(0, 0), false);
        break;
      case 'm':
        select_graphic_rendition(p);
        break;
      default:
        error("control sequence " + name);
    }
  }

  // Blanks part of the display or of the cursor's row, leaving the cursor alone. 0 runs from the
  // cursor to the end, 1 from the start through the cursor, 2 over the whole. With 80 columns and
  // the cursor at row 1, column 5, a line erase of 0 covers indices 85 to 159, and of 1 covers 80
  // to 85.
  void erase(int how, bool display) {
    auto& grid = screen();
    const int here = row_ * columns_ + column_;
    int from = 0;
    int to = static_cast<int>(grid.size());
    if (!display) {
      from = row_ * columns_;
      to = from + columns_;
    }
    if (how == 0) from = here;
    if (how == 1) to = here + 1;
    // For the display, 3 is accepted and blanks the grid as 2 does.
    if (how > 2 && !(display && how == 3)) error("erase " + std::to_string(how));
    for (int i = from; i < to; ++i) grid[i] = blank();
  }

  void select_graphic_rendition(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      // An omitted value counts as 0, so a bare "ESC [ m" resets the style.
      const int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        style_ = VtStyle{};
      } else if (v == 1) {
        style_.bold = true;
      } else if (v == 4) {
        style_.underline = true;
      } else if (v == 5) {
        style_.blink = true;
      } else if (v == 7) {
        style_.reverse = true;
      } else if (v == 22) {
        style_.bold = false;
      } else if (v == 24) {
        style_.underline = false;
      } else if (v == 25) {
        style_.blink = false;
      } else if (v == 27) {
        style_.reverse = false;
      } else if (v >= 30 && v <= 37) {
        style_.foreground = VtColour::indexed(v - 30);
      } else if (v >= 90 && v <= 97) {
        // The bright colours follow the first eight in the palette: 91 gives index 9.
        style_.foreground = VtColour::indexed(v - 90 + 8);
      } else if (v >= 40 && v <= 47) {
        style_.background = VtColour::indexed(v - 40);
      } else if (v >= 100 && v <= 107) {
        style_.background = VtColour::indexed(v - 100 + 8);
      } else if (v == 39) {
        style_.foreground = VtColour{};
      } else if (v == 49) {
        style_.background = VtColour{};
      } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
        // The values after 38 or 48 belong to the selector and must be skipped, or they would be
        // taken for renditions: in "38;5;4" the 4 is a palette index, not underline.
        VtColour& target = v == 38 ? style_.foreground : style_.background;
        if (p[i + 1] == 5 && i + 2 < p.size()) {
          target = VtColour::indexed(p[i + 2]);
          i += 2;
        } else if (p[i + 1] == 2 && i + 4 < p.size()) {
          // Red, green and blue are packed into one number: 255, 128, 0 gives 0xFF8000.
          target = VtColour::rgb((p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4]);
          i += 4;
        } else {
          error("colour selector");
          // How many values belong to an unknown selector is not known, so the rest of the
          // sequence is left unread.
          return;
        }
      } else {
        error("rendition " + std::to_string(v));
      }
    }
  }

  void switch_screen(bool to_alternate) {
    // Asking for the screen already in use does nothing; otherwise a second switch to the
    // alternate screen would blank it and overwrite the saved cursor.
    if (to_alternate == on_alternate_) return;
    if (to_alternate) {
      saved_row_ = row_;
      saved_column_ = column_;
      on_alternate_ = true;
      // Each entry starts on a blank alternate grid, with the cursor where it was. The main grid
      // is untouched and shows again on return, with its cursor; the style is not saved.
      std::fill(alternate_.begin(), alternate_.end(), blank());
    } else {
      on_alternate_ = false;
      row_ = saved_row_;
      column_ = saved_column_;
    }
    wrap_pending_ = false;
  }

  int rows_;
  int columns_;
  std::vector<VtCell> main_;
  std::vector<VtCell> alternate_;
  bool on_alternate_ = false;
  int row_ = 0;
  int column_ = 0;
  // The main screen's cursor while the alternate screen is in use.
  int saved_row_ = 0;
  int saved_column_ = 0;
  // Set when a glyph has filled the last column and the next one has yet to decide whether to
  // wrap.
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  VtStyle style_;
  int bells_ = 0;
  int scrolls_ = 0;
  int overruns_ = 0;
  std::vector<std::string> errors_;
  // The unfinished tail of the output, kept for the next feed().
  std::string pending_;
};

}  // namespace quipset::testsupport
