/*
 * Runs SourceReader over temporary files and compares the lines it gives, and the bytes it counts
 * for them, with expected lists. The same sources are read through several buffer sizes, since the
 * result must not depend on where a refill falls. A last test makes a read fail and looks for its
 * error code.
 */
#include "converter/source_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "converter/testing.h"

namespace quipset::converter {
namespace {

// A line with its counted_bytes(): the length plus 1 after a lone LF, otherwise plus 2, even where
// no line end was read.
struct Line {
  std::string text;
  std::size_t counted;
  friend bool operator==(const Line&, const Line&) = default;
};

// Lets GoogleTest print a mismatch as text and count; it is found because it shares the namespace
// of Line.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "{\"" << line.text << "\", " << line.counted << "}";
}

// Every line up to the end, and one read past it, which must give an
// empty line and leave the reader at the end.
std::vector<Line> read_all(const std::string& path, std::size_t buffer_size) {
  SourceReader reader(console::posix_file_system(), buffer_size);
  EXPECT_EQ(reader.open(path), 0);
  std::vector<Line> lines;
  // Reads before testing for the end, so a source starting with Ctrl-Z still gives its one empty
  // line. The cap stops a reader that never reports the end.
  do {
    EXPECT_EQ(reader.read_line(), 0);
    // The text is copied because line() is only a view, valid until the next read_line().
    lines.push_back({std::string(reader.line()), reader.counted_bytes()});
  } while (!reader.at_end() && lines.size() < 100);
  EXPECT_EQ(reader.read_line(), 0);
  EXPECT_EQ(reader.line(), "");
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.close(), 0);
  return lines;
}

TEST(SourceReader, ReadsLinesByTheTextFileRules) {
  const std::string x300(300, 'x');
  const std::string x255(255, 'x');
  struct Case {
    const char* what;
    // A std::string, so a source may hold a zero byte; that case passes its length, 7, explicitly.
    std::string bytes;
    std::vector<Line> lines;
  };
  // clang-format off
  const Case cases[] = {
      {"CR LF", "Joe\r\n-----\r\nabc\r\n", {{"Joe", 5}, {"-----", 7}, {"abc", 5}}},
      {"lone LF counts length + 1", "Joe\n-----\nabc\n", {{"Joe", 4}, {"-----", 6}, {"abc", 4}}},
      {"CR only", "a\rb\r", {{"a", 3}, {"b", 3}}},
      {"CR then CR LF", "a\r\r\nb", {{"a", 3}, {"", 2}, {"b", 3}}},
      {"LF then CR is two line ends", "a\n\rb", {{"a", 2}, {"", 2}, {"b", 3}}},
      {"no final line end", "abc", {{"abc", 5}}},
      {"Ctrl-Z in a line ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {{"a", 3}, {"b", 3}}},
      {"Ctrl-Z after a line end", "a\r\n\x1A" "b\r\n", {{"a", 3}}},
      {"Ctrl-Z first", "\x1A" "abc", {{"", 2}}},
      {"empty lines", "\r\n\r\n", {{"", 2}, {"", 2}}},
      {"long line cut, rest skipped", x300 + "\r\nb\r\n", {{x255, 257}, {"b", 3}}},
      {"long line cut up to a lone LF", x300 + "\nb", {{x255, 256}, {"b", 3}}},
      {"long line cut, Ctrl-Z in the rest", x300 + "\x1A" "b\r\n", {{x255, 257}}},
      {"exactly 255", x255 + "\r\n", {{x255, 257}}},
      {"other control bytes are text", std::string("a\tb\0c\r\n", 7), {{std::string("a\tb\0c", 5), 7}}},
  };
  // clang-format on
  testing::TempDir dir;
  std::string path = dir.file("source");
  for (const Case& c : cases) {
    testing::write_file(path, c.bytes);
    // Small buffers put every line end and CR LF pair across a refill.
    for (std::size_t buffer : {1, 2, 3, 7, 4096}) {
      // Buffers of 1 and 2 bytes never meet read_line()'s shortcut, which needs three buffered
      // bytes from the line end on, so they always take the refill path. At 4096 each source fits
      // in one read.
      SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(buffer));
      EXPECT_EQ(read_all(path, buffer), c.lines);
    }
  }
}

TEST(SourceReader, ReportsTheErrorOfAFailedRead) {
  testing::TempDir dir;
  std::string path = dir.file("source");
  testing::write_file(path, "a\r\nb\r\n");
  console::FaultInjectingFileSystem files(console::posix_file_system());
  files.fail_at(2, false, EIO);  // the first read after the open
  // Declared after the file system it refers to, so it is destroyed first and its destructor can
  // still close the file.
  SourceReader reader(files);
  ASSERT_EQ(reader.open(path), 0);
  // Nothing is buffered yet, so the first line needs a refill, and the error must come back
  // through it unchanged.
  EXPECT_EQ(reader.read_line(), EIO);
}

}  // namespace
}  // namespace quipset::converter
