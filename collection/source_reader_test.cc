#include "collection/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/shaped_reads.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::collection {
namespace {

struct Line {
  std::string text;
  std::size_t counted;
  friend bool operator==(const Line&, const Line&) = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "{\"" << line.text << "\", " << line.counted << "}";
}

// copy_line() appends its prefix, the line's bytes and its suffix after
// what the buffer holds, and fills it to its capacity at most (the
// sanitizer build sees the copy stay within the buffer and read nothing it
// may not); with one byte too few of room it appends nothing.
void expect_copy_is_the_line(const SourceReader& reader) {
  const std::string held = "held";
  const std::string expected = held + "<" + std::string(reader.line()) + ">";
  LineCopyBuffer exact(expected.size());
  ASSERT_TRUE(exact.append(held));
  EXPECT_TRUE(reader.copy_line(exact, "<", ">"));
  EXPECT_EQ(std::string(exact.bytes().begin(), exact.bytes().end()), expected);
  EXPECT_EQ(exact.room(), 0u);

  LineCopyBuffer short_by_one(expected.size() - 1);
  ASSERT_TRUE(short_by_one.append(held));
  EXPECT_FALSE(reader.copy_line(short_by_one, "<", ">"));
  EXPECT_EQ(short_by_one.size(), held.size());
}

// Every line up to the end, and one read past it, which must give an
// empty line and leave the reader at the end.
std::vector<Line> read_all(platform::FileSystem& files, const std::string& path,
                           std::size_t buffer_size, std::size_t max_lines = 100) {
  SourceReader reader(files, buffer_size);
  EXPECT_EQ(reader.open(path), 0);
  std::vector<Line> lines;
  do {
    EXPECT_EQ(reader.read_line(), 0);
    lines.push_back({std::string(reader.line()), reader.counted_bytes()});
    expect_copy_is_the_line(reader);
  } while (!reader.at_end() && lines.size() < max_lines);
  EXPECT_EQ(reader.read_line(), 0);
  EXPECT_EQ(reader.line(), "");
  expect_copy_is_the_line(reader);
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.close(), 0);
  return lines;
}

std::vector<Line> read_all(const std::string& path, std::size_t buffer_size) {
  return read_all(platform::posix_file_system(), path, buffer_size);
}

// The rules of the header, a byte at a time.
std::vector<Line> reference_lines(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<Line> lines;
  std::size_t i = 0;
  do {
    std::string line;
    for (; i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) {
      if (line.size() < kMaxLineLength) line += text[i];
    }
    bool lone_lf = i < text.size() && text[i] == '\n';
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back({line, line.size() + (lone_lf ? 1 : 2)});
  } while (i < text.size());
  return lines;
}

// The file "source" of a file system in memory.
testsupport::MemoryFileSystem holding_source(const std::string& bytes) {
  testsupport::MemoryFileSystem files;
  files.put("source", testsupport::Bytes(bytes.begin(), bytes.end()));
  return files;
}

// Buffers of one byte and a few bytes put every line end and CR LF pair
// across a refill; those around 64 put refills next to the 64-byte blocks
// line ends are looked for in, at and off their bounds.
constexpr std::size_t kBufferSizes[] = {
    1, 2, 3, 7, 63, 64, 65, 4096, SourceReader::kDefaultBufferSize};

TEST(LineCopyBuffer, TakesBytesUpToItsCapacityAndNoMore) {
  LineCopyBuffer buffer(5);
  EXPECT_TRUE(buffer.append("abc"));
  EXPECT_TRUE(buffer.append(std::string_view{}));
  EXPECT_FALSE(buffer.append("def"));
  EXPECT_TRUE(buffer.append("de"));
  EXPECT_EQ(buffer.room(), 0u);
  EXPECT_EQ(std::string(buffer.bytes().begin(), buffer.bytes().end()), "abcde");
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.room(), 5u);
}

TEST(SourceReader, ReadsLinesByTheTextFileRules) {
  const std::string x300(300, 'x');
  const std::string x256(256, 'x');
  const std::string x255(255, 'x');
  std::string controls;  // every byte below 0x20 but the three, and DEL
  for (int b = 0; b < 0x20; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1A) controls += static_cast<char>(b);
  }
  controls += '\x7F';
  const std::string nuls300(300, '\0');
  struct Case {
    const char* what;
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
      {"LF LF", "a\n\nb", {{"a", 2}, {"", 1}, {"b", 3}}},
      {"no final line end", "abc", {{"abc", 5}}},
      {"empty file", "", {{"", 2}}},
      {"final lone CR", "a\r\nb\r", {{"a", 3}, {"b", 3}}},
      {"Ctrl-Z in a line ends the file", "a\r\nb\x1A" "c\r\nd\r\n", {{"a", 3}, {"b", 3}}},
      {"Ctrl-Z after a line end", "a\r\n\x1A" "b\r\n", {{"a", 3}}},
      {"Ctrl-Z right after a CR", "a\r\x1A\nb\r\n", {{"a", 3}}},
      {"Ctrl-Z right after a lone LF", "a\n\x1A" "b\r\n", {{"a", 2}}},
      {"Ctrl-Z first", "\x1A" "abc", {{"", 2}}},
      {"only a Ctrl-Z after lines", "a\r\nb\r\n\x1A", {{"a", 3}, {"b", 3}}},
      {"empty lines", "\r\n\r\n", {{"", 2}, {"", 2}}},
      {"long line cut, rest skipped", x300 + "\r\nb\r\n", {{x255, 257}, {"b", 3}}},
      {"long line cut up to a lone LF", x300 + "\nb", {{x255, 256}, {"b", 3}}},
      {"long line cut, Ctrl-Z in the rest", x300 + "\x1A" "b\r\n", {{x255, 257}}},
      {"exactly 255", x255 + "\r\n", {{x255, 257}}},
      {"exactly 255, then more", x255 + "\r\nb\r\n", {{x255, 257}, {"b", 3}}},
      {"256 cut by one", x256 + "\r\nb\r\n", {{x255, 257}, {"b", 3}}},
      {"256 cut by one, lone LF", x256 + "\nb\n", {{x255, 256}, {"b", 2}}},
      {"other control bytes are text", std::string("a\tb\0c\r\n", 7),
       {{std::string("a\tb\0c", 5), 7}}},
      {"bytes one bit off the line ends are text", "\x0C\x0E\x0B\x1B\x18\x8D\x8A\x9A\x2D\r\n",
       {{"\x0C\x0E\x0B\x1B\x18\x8D\x8A\x9A\x2D", 11}}},
      {"every other control byte is text", controls + "\r\n" + controls + "\n",
       {{controls, controls.size() + 2}, {controls, controls.size() + 1}}},
      {"a long line of NULs is cut as any", nuls300 + "\r\nb\x1A",
       {{std::string(255, '\0'), 257}, {"b", 3}}},
  };
  // clang-format on
  testsupport::TempDir dir;
  std::string path = dir.file("source");
  for (const Case& c : cases) {
    testsupport::write_file(path, c.bytes);
    for (std::size_t buffer : kBufferSizes) {
      SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(buffer));
      EXPECT_EQ(read_all(path, buffer), c.lines);
    }
  }
}

// However much of a line is kept, its length in the file is all of it,
// whichever way it ends and wherever the buffer is refilled.
TEST(SourceReader, GivesTheWholeLengthOfALineCutOrNot) {
  const std::size_t lengths[] = {0, 70, 254, 255, 256, 300, 70000};
  const char* const endings[] = {"\r\n", "\n", "\r", "\x1A"};
  testsupport::TempDir dir;
  const std::string path = dir.file("source");
  for (const char* ending : endings) {
    std::string bytes;
    for (std::size_t length : lengths) bytes += std::string(length, 'x') + "\r\n";
    bytes.resize(bytes.size() - 2);
    bytes += ending;
    testsupport::write_file(path, bytes);
    for (std::size_t buffer : kBufferSizes) {
      SCOPED_TRACE(::testing::PrintToString(ending) + ", buffer " + std::to_string(buffer));
      SourceReader reader(platform::posix_file_system(), buffer);
      ASSERT_EQ(reader.open(path), 0);
      for (std::size_t length : lengths) {
        ASSERT_EQ(reader.read_line(), 0);
        EXPECT_EQ(reader.line().size(), std::min(length, kMaxLineLength));
        EXPECT_EQ(reader.length_in_file(), length);
      }
      EXPECT_TRUE(reader.at_end());
      EXPECT_EQ(reader.close(), 0);
    }
  }
}

// Complete lines of exactly `size` bytes in all.
std::string whole_lines(std::size_t size) {
  std::string bytes;
  while (size - bytes.size() >= 44) bytes += std::string(40, 'a') + "\r\n";
  std::size_t rest = size - bytes.size();
  if (rest == 1) bytes += "\n";
  if (rest >= 2) bytes += std::string(rest - 2, 'a') + "\r\n";
  return bytes;
}

// Line ends land on every byte around the bounds of the 64-byte blocks and
// of the stretches indexed at a time, in every way a line may end, after
// lines short and long, cut and not.
TEST(SourceReader, LineEndsAtBlockAndIndexBoundsReadAsTheRulesSay) {
  const char* const endings[] = {"\r\n", "\n",   "\r",     "\r\r\n", "\n\n",
                                 "\n\r", "\x1A", "\r\x1A", "\n\x1A", "\r\n\x1A"};
  const std::size_t places[] = {0,   1,   62,   63,   64,   65,   127,  128, 255,
                                256, 257, 2046, 2047, 2048, 2049, 4095, 4096};
  for (std::size_t place : places) {
    for (std::size_t last_line : {0, 5, 255, 256, 300}) {
      if (last_line > place) continue;
      for (const char* ending : endings) {
        std::string source =
            whole_lines(place - last_line) + std::string(last_line, 'b') + ending + "tail\r\n";
        testsupport::MemoryFileSystem files = holding_source(source);
        for (std::size_t buffer : kBufferSizes) {
          SCOPED_TRACE("line end at " + std::to_string(place) + " after a line of " +
                       std::to_string(last_line) + ", ending " +
                       ::testing::PrintToString(std::string(ending)) + ", buffer " +
                       std::to_string(buffer));
          EXPECT_EQ(read_all(files, "source", buffer, source.size() + 2), reference_lines(source));
        }
      }
    }
  }
}

// A source of lines of every kind of length and line end, with text bytes
// one bit off the line ends and other control bytes, and now and then a
// Ctrl-Z.
std::string random_source(std::mt19937& random) {
  static constexpr char kTextBytes[] = "abc -\t\x0C\x0E\x0B\x1B\x18\x8D\x8A\x9A\x2D\0\x01\x1F\x7F";
  static constexpr std::string_view kText(kTextBytes, sizeof kTextBytes - 1);
  static constexpr const char* kEndings[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n"};
  auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::string source;
  std::size_t lines = below(120);
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t length;
    switch (below(8)) {
      case 0:
        length = below(4);
        break;
      case 1:
        length = 250 + below(10);
        break;
      case 2:
        length = 256 + below(700);
        break;
      default:
        length = below(80);
        break;
    }
    for (std::size_t j = 0; j < length; ++j) source += kText[below(kText.size())];
    source += kEndings[below(std::size(kEndings))];
  }
  if (!source.empty() && below(3) == 0) source.pop_back();  // no final line end, or half of one
  if (!source.empty() && below(4) == 0) source.insert(below(source.size()), "\x1A");
  return source;
}

TEST(SourceReader, RandomSourcesReadAsTheRulesSayInAnyBufferAndReads) {
  std::mt19937 random(20240612);
  for (int round = 0; round < 200; ++round) {
    std::string source = random_source(random);
    std::vector<Line> expected = reference_lines(source);
    // Whole reads, and reads cut short at random as from a pipe.
    std::vector<std::size_t> short_reads;
    for (int i = 0; i < 16; ++i) {
      short_reads.push_back(std::uniform_int_distribution<std::size_t>(1, 3000)(random));
    }
    for (const std::vector<std::size_t>& reads :
         {std::vector<std::size_t>{source.size() + 1}, short_reads}) {
      testsupport::MemoryFileSystem memory = holding_source(source);
      testsupport::ShapedReads files(memory, {.chunks = reads, .failing_from = 0});
      for (std::size_t buffer : kBufferSizes) {
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(buffer) +
                     (reads.size() > 1 ? ", short reads" : ""));
        ASSERT_EQ(read_all(files, "source", buffer, source.size() + 2), expected);
      }
    }
  }
}

// Spans of whole lines taken, and lines passed over up to one that starts
// with a prefix, in turn with lines read one at a time at random: the
// lines read are those the rules say, in order, none passed over that
// starts with the prefix, and each span is lines to the end of one.
TEST(SourceReader, WholeLinesAndLinesPassedOverLeaveReadLineWhereItWouldBe) {
  std::mt19937 random(20270104);
  auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::string prefix = "-\t";
  for (int round = 0; round < 200; ++round) {
    std::string source = random_source(random);
    // Lines that start with the prefix, now and then.
    for (std::size_t at = 0; (at = source.find('\n', at)) != std::string::npos; at += 2) {
      if (below(5) == 0) source.insert(at + 1, prefix);
    }
    const std::vector<Line> expected = reference_lines(source);
    // Where each line starts in the file, as reference_lines() splits it.
    std::vector<std::uint64_t> starts;
    for (std::size_t i = 0, end = std::min(source.find('\x1A'), source.size());;) {
      starts.push_back(i);
      while (i < end && source[i] != '\r' && source[i] != '\n') ++i;
      if (i == end) break;
      i += source[i] == '\r' && i + 1 < end && source[i + 1] == '\n' ? 2 : 1;
      if (i == end) break;
    }
    ASSERT_EQ(starts.size(), expected.size());
    testsupport::MemoryFileSystem files = holding_source(source);
    for (std::size_t buffer : kBufferSizes) {
      SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(buffer));
      SourceReader reader(files, buffer);
      ASSERT_EQ(reader.open("source"), 0);
      std::size_t next = 0;  // the line of `expected` read_line() reads next
      while (!reader.at_end() || next == 0) {
        ASSERT_LT(next, expected.size());
        switch (below(3)) {
          case 0: {
            const std::string_view span = reader.whole_lines(1 + below(300));
            if (span.empty()) break;
            const std::vector<Line> lines = reference_lines(span);
            ASSERT_TRUE(span.ends_with('\n') || span.ends_with('\r'));
            for (const Line& line : lines) ASSERT_EQ(line.text, expected.at(next++).text);
            ASSERT_LT(next, expected.size()) << "the span holds the last line";
            reader.skip_whole_lines(span);
            ASSERT_EQ(reader.offset(), starts[next]);
            EXPECT_EQ(reader.line(), "");
            continue;
          }
          case 1: {
            reader.skip_lines_before(prefix);
            // Where it stopped: at a line it found, or one it could not
            // reach; every line before it passed over.
            const std::uint64_t at = reader.offset();
            for (; starts.at(next) < at; ++next) {
              ASSERT_FALSE(expected.at(next).text.starts_with(prefix)) << "line " << next;
            }
            ASSERT_EQ(starts.at(next), at);
            break;
          }
          default:
            break;
        }
        ASSERT_EQ(reader.read_line(), 0);
        ASSERT_EQ(reader.line(), expected.at(next).text) << "line " << next;
        ++next;
      }
      EXPECT_EQ(next, expected.size());
    }
  }
}

// The search for a line's end, each way, against a byte at a time: from
// every start, over bytes of every value, runs of control bytes among them.
TEST(SourceReaderLineStop, EachWayFindsTheFirstCrLfOrCtrlZ) {
  struct Way {
    const char* name;
    const std::uint8_t* (*find)(const std::uint8_t*);
  };
  std::vector<Way> ways = {{"portable", source_reader_detail::find_line_stop_portable}};
#if defined(__SSE2__)
  ways.push_back({"SSE2", source_reader_detail::find_line_stop_sse2});
#endif
  std::mt19937 random(11);
  auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 40; ++round) {
    // The bytes, then a CR that ends every search, then room for the loads.
    std::vector<std::uint8_t> bytes(200 + below(200));
    for (std::uint8_t& byte : bytes) {
      byte = static_cast<std::uint8_t>(below(3) == 0 ? below(256) : round % 2 ? 0 : below(0x20));
    }
    bytes.push_back(0x0D);
    bytes.resize(bytes.size() + 16, 0);
    for (std::size_t from = 0; from + 16 < bytes.size(); ++from) {
      std::size_t expected = from;
      while (bytes[expected] != 0x0D && bytes[expected] != 0x0A && bytes[expected] != 0x1A) {
        ++expected;
      }
      for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round) + ", from " +
                     std::to_string(from));
        ASSERT_EQ(way.find(bytes.data() + from) - bytes.data(),
                  static_cast<std::ptrdiff_t>(expected));
      }
    }
  }
}

// The index of line ends, each way of building it, against the rule read a
// byte at a time, over every start and end within a few blocks.
TEST(SourceReaderIndex, EachWayFindsWhereLinesMayEnd) {
  struct Way {
    const char* name;
    source_reader_detail::IndexLineEnds index;
  };
  std::vector<Way> ways = {{"portable", source_reader_detail::index_line_ends_portable},
                           {"vector", source_reader_detail::index_line_ends_vector}};
#if defined(__SSE2__)
  ways.push_back({"SSE2", source_reader_detail::index_line_ends_sse2});
#endif
#if defined(QUIPSET_SOURCE_READER_AVX2)
  if (source_reader_detail::avx2_available()) {
    ways.push_back({"AVX2", source_reader_detail::index_line_ends_avx2});
  }
#endif
  constexpr std::size_t kSpan = 5 * source_reader_detail::kBlockSize;
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    // One byte to look back at, the span, and the blocks' loads past it.
    std::vector<std::uint8_t> bytes(1 + kSpan + source_reader_detail::kBlockSize);
    for (std::uint8_t& byte : bytes) {
      static constexpr std::uint8_t kMix[] = {'a',  'a',  'a',  0x0D, 0x0A, 0x1A, 0x0D, 0x0A,
                                              0x8D, 0x1B, 0x0E, 0x00, 0xFF, 0x2A, 0x3A};
      byte = kMix[std::uniform_int_distribution<std::size_t>(0, std::size(kMix) - 1)(random)];
    }
    const std::uint8_t* data = bytes.data() + 1;
    for (std::size_t from = 0; from < kSpan; from += 1 + from / 16) {
      for (std::size_t to = from + 1; to <= kSpan; to += 1 + (to - from) / 8) {
        std::vector<std::uint32_t> expected;
        for (std::size_t p = from; p < to; ++p) {
          bool after_cr = data[p - 1] == 0x0D;
          if (data[p] == 0x0D || ((data[p] == 0x0A || data[p] == 0x1A) && !after_cr)) {
            expected.push_back(static_cast<std::uint32_t>(p));
          }
        }
        for (const Way& way : ways) {
          SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round) + ", from " +
                       std::to_string(from) + " to " + std::to_string(to));
          std::vector<std::uint32_t> found(to - from + 3);
          found.resize(way.index(data, from, to, found.data()));
          ASSERT_EQ(found, expected);
        }
      }
    }
  }
}

TEST(SourceReader, ReportsTheErrorOfAFailedRead) {
  testsupport::TempDir dir;
  std::string path = dir.file("source");
  testsupport::write_file(path, "a\r\nb\r\n");
  // The first read after the open fails.
  testsupport::FaultPlan plan(2, false);
  testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan, EIO);
  SourceReader reader(files);
  ASSERT_EQ(reader.open(path), 0);
  EXPECT_EQ(reader.read_line(), EIO);
}

}  // namespace
}  // namespace quipset::collection
