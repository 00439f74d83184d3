// Both programs with no terminal at all, on a terminal of 40x10, and on one
// that reports a size of 0x0. Without a terminal nothing but plain text
// reaches standard output and error, and dawnlit does not wait for a key
// nobody can press; on a small terminal nothing is drawn outside the
// window; a terminal of no size is taken to be the PC's 80x25.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/text_memory.h"
#include "testsupport/program.h"
#include "testsupport/temp_dir.h"
#include "testsupport/vt_grid.h"
#include "testsupport/whole_file.h"
#include "text/cp437.h"

namespace quipset::robustness {
namespace {

using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::Launch;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::run;
using testsupport::RunningProgram;
using testsupport::TempDir;
using testsupport::write_file;

using testsupport::VtGrid;

constexpr const char* kSource = "Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n";

// A Quipset file of two taglines, made by the converter.
std::string two_taglines() { return testsupport::converted_by_quillex(kSource); }

bool has_escape(std::string_view text) { return text.find('\x1b') != std::string_view::npos; }

// Every place the output moves the cursor to, 1-based row and column.
std::vector<std::pair<int, int>> cursor_moves(std::string_view bytes) {
  std::vector<std::pair<int, int>> moves;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      ++end;
    }
    if (end >= bytes.size() || (bytes[end] != 'H' && bytes[end] != 'f')) continue;
    std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    std::size_t separator = parameters.find(';');
    auto number = [](std::string_view digits) {
      return digits.empty() ? 1 : std::stoi(std::string(digits));
    };
    moves.emplace_back(
        number(parameters.substr(0, separator)),
        separator == std::string_view::npos ? 1 : number(parameters.substr(separator + 1)));
  }
  return moves;
}

// What a terminal of `rows` x `columns` made of the whole output: nothing
// drawn outside it, nothing a terminal would not understand.
void expect_within(const std::string& output, int rows, int columns) {
  const std::vector<std::pair<int, int>> moves = cursor_moves(output);
  EXPECT_FALSE(moves.empty());
  int outside = 0;
  for (const auto& [row, column] : moves) {
    if (row > rows || column > columns) ++outside;
  }
  EXPECT_EQ(outside, 0) << "cursor moves outside the window";
  VtGrid grid(rows, columns);
  grid.feed(output);
  EXPECT_EQ(grid.overruns(), 0) << "text ran past the right edge";
  EXPECT_TRUE(grid.errors().empty()) << grid.errors().front();
  EXPECT_TRUE(grid.idle()) << "an unfinished sequence at the end";
  EXPECT_TRUE(grid.cursor_visible());
  EXPECT_TRUE(grid.autowrap());
  EXPECT_FALSE(grid.alternate_screen());
}

// A row of the grid as plain ASCII, '?' for any other glyph.
std::string grid_row(const VtGrid& grid, int row) {
  std::string text;
  for (int column = 0; column < grid.columns(); ++column) {
    char32_t glyph = grid.cell(row, column).glyph;
    text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

// The window shows the top left of the PC's screen, glyph for glyph, moved
// up by `scrolled` rows.
void expect_shows(const VtGrid& grid, const std::optional<std::string>& dump, int scrolled = 0) {
  ASSERT_TRUE(dump && dump->size() == static_cast<std::size_t>(console::kScreenBytes));
  int differing = 0;
  for (int row = scrolled; row < grid.rows(); ++row) {
    for (int column = 0; column < grid.columns(); ++column) {
      const auto character =
          static_cast<std::uint8_t>((*dump)[row * console::kRowBytes + column * 2]);
      if (grid.cell(row - scrolled, column).glyph != text::kCp437Glyphs[character]) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "cells that differ from the screen";
}

TEST(TerminalSize, WithoutATerminalOnlyPlainTextAndNoWait) {
  const std::string quipset = two_taglines();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {"quillex converting", {quillex().string(), "q.txt"}, 0},
      {"quillex about screen", {quillex().string()}, 1},
      {"quillex failing", {quillex().string(), "missing.txt"}, 4},
      {"dawnlit showing a tagline", {dawnlit().string(), "Q", "c"}, 0},
      {"dawnlit usage", {dawnlit().string()}, 1},
      {"dawnlit with a bad method", {dawnlit().string(), "Q", "x"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "q.txt", kSource);
    write_file(dir / "Q.TAG", quipset);
    // No controlling terminal, standard input at its end: as in a script.
    Finished ran = run({.args = c.args, .directory = dir.path()}, std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung) << "waited for a key nobody can press";
    EXPECT_EQ(ran.code, c.code) << ran.out << ran.err;
    EXPECT_FALSE(has_escape(ran.out)) << ran.out;
    EXPECT_FALSE(has_escape(ran.err)) << ran.err;
  }
}

// A terminal that cannot address its cursor (TERM=dumb) is no screen: the
// programs run as without a terminal, sending it nothing, and dawnlit takes
// a byte of standard input (the terminal's next line) as its key.
TEST(TerminalSize, ADumbTerminalGetsPlainLinesOnly) {
  const std::string quipset = two_taglines();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* out;  // a line standard output holds
  };
  const Case cases[] = {
      {"quillex", {quillex().string(), "q.txt"}, 0, "File was Quillexed successfully in "},
      {"dawnlit", {dawnlit().string(), "Q", "c"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "q.txt", kSource);
    write_file(dir / "Q.TAG", quipset);
    RunningProgram program(Launch{.args = c.args,
                                  .directory = dir.path(),
                                  .environment = {{"TERM", "dumb"}},
                                  .terminal = winsize{25, 80, 0, 0}});
    program.type("\n");
    Finished ran = program.finish(std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, c.code) << ran.out << ran.err;
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
    EXPECT_FALSE(has_escape(ran.out)) << ran.out;
    EXPECT_FALSE(has_escape(ran.err)) << ran.err;
    EXPECT_FALSE(has_escape(ran.terminal)) << ran.terminal;
  }
}

struct SizeCase {
  const char* what;
  winsize size;
  int rows;  // the window the programs must keep to
  int columns;
  // Where the converter leaves the terminal's cursor for the shell's prompt
  // (0-based row, always column 1): below its screen, never on it.
  int prompt_row;
  int scrolled_at_end;  // rows its screen moved up for that
};

const SizeCase kSizes[] = {
    // The parking row 24 is outside the window: a new line below it.
    {"40x10", {10, 40, 0, 0}, 10, 40, 9, 1},
    // Parked on the window's last row: a new line, not the frame's edge.
    {"80x24", {24, 80, 0, 0}, 24, 80, 23, 1},
    // The row below the parked cursor, as DOS put its prompt.
    {"0x0, taken as 80x25", {0, 0, 0, 0}, 25, 80, 24, 0},
};

TEST(TerminalSize, TheConverterDrawsOnlyInsideTheWindow) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "q.txt", kSource);
    Finished ran =
        run({.args = {quillex().string(), "q.txt"},
             .directory = dir.path(),
             .environment = {{"TERM", "xterm"}, {"QUIPSET_SCREEN_DUMP", (dir / "screen").string()}},
             .terminal = c.size},
            std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0);
    // The screen went to the terminal; the redirected output has the
    // closing lines as plain text.
    EXPECT_NE(ran.out.find("File was Quillexed successfully in "), std::string::npos) << ran.out;
    EXPECT_FALSE(has_escape(ran.out)) << ran.out;
    EXPECT_EQ(ran.err, "");
    ASSERT_FALSE(ran.terminal.empty());
    expect_within(ran.terminal, c.rows, c.columns);
    // The screen stays on the terminal after the end, as the user last saw it.
    VtGrid grid(c.rows, c.columns);
    grid.feed(ran.terminal);
    expect_shows(grid, read_file(dir / "screen"), c.scrolled_at_end);
    EXPECT_EQ(grid.cursor_row(), c.prompt_row);
    EXPECT_EQ(grid.cursor_column(), 0);
  }
}

TEST(TerminalSize, DawnlitDrawsOnlyInsideTheWindowAndGivesItBack) {
  const std::string quipset = two_taglines();
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "Q.TAG", quipset);
    RunningProgram program(
        {.args = {dawnlit().string(), "Q", "c"},
         .directory = dir.path(),
         .environment = {{"TERM", "xterm"}, {"QUIPSET_SCREEN_DUMP", (dir / "screen").string()}},
         .terminal = c.size});
    // The key is typed once the wait has begun (keys typed before it are
    // dropped); on the whole screen, once the footer, the last thing drawn
    // before the wait, is shown too.
    const bool whole_screen = c.rows == console::kRows && c.columns == console::kColumns;
    std::optional<VtGrid> at_wait;
    ASSERT_TRUE(program.wait_for_terminal(
        [&](const std::string& shown) {
          if (!whole_screen) return shown.find("\x1b[?1049h") != std::string::npos;
          at_wait.emplace(c.rows, c.columns);
          at_wait->feed(shown);
          return grid_row(*at_wait, 23).find("TagLine Number: 0000") != std::string::npos;
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(program.wait_for_key_wait(std::chrono::seconds(10)));
    program.type("x");
    Finished ran = program.finish(std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "");
    expect_within(ran.terminal, c.rows, c.columns);
    if (at_wait) expect_shows(*at_wait, read_file(dir / "screen"));
    EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
  }
}

}  // namespace
}  // namespace quipset::robustness
