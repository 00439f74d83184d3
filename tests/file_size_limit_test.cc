// The programs under a file-size limit (RLIMIT_FSIZE, as prlimit --fsize
// sets it): every write past the limit fails with EFBIG, so the converter
// reports a write error and leaves no damaged Quipset file under the
// destination's name, dawnlit leaves its state files as they were, and
// quipset's commands say which file they could not write and leave it.
// Without SIGXFSZ ignored the first such write would kill the process and
// leave its temporary file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/layout.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/source_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::listing;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::run;
using testsupport::tagline_source;
using testsupport::TempDir;
using testsupport::write_file;

constexpr const char* kWriteFailed =
    "I/O Error #101: Disk write error\nTrying to write to destination file\n";

struct LimitCase {
  const char* what;
  rlim_t limit;
};

// Converts `source` in a fresh directory under `limit`, with or without an
// older destination (`old`, a collection the source covers, so that a run
// that replaces it keeps nothing of it), and checks what is left.
void expect_conversion_under_limit(const std::string& source, const std::string& old,
                                   std::size_t converted_size, const LimitCase& c) {
  for (bool old_destination : {true, false}) {
    SCOPED_TRACE(std::string(c.what) + (old_destination ? ", older destination" : ", new"));
    TempDir dir;
    write_file(dir / "q.txt", source);
    if (old_destination) write_file(dir / "q.TAG", old);
    Finished ran = run({.args = {quillex().string(), "q.txt"},
                        .directory = dir.path(),
                        .file_size_limit = c.limit});
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled) << "ended by signal " << ran.code - 128;
    if (c.limit >= converted_size) {
      EXPECT_EQ(ran.code, 0) << ran.err;
      EXPECT_EQ(read_file(dir / "q.TAG").value_or("").size(), converted_size);
      EXPECT_EQ(listing(dir.path()), ".quipset.lock q.TAG q.txt");
      continue;
    }
    EXPECT_EQ(ran.code, 4);
    EXPECT_EQ(ran.err, kWriteFailed);
    EXPECT_EQ(ran.out, "");
    // The collection's lock file is made as the writer starts.
    EXPECT_EQ(listing(dir.path()),
              old_destination ? ".quipset.lock q.TAG q.txt" : ".quipset.lock q.txt");
    if (old_destination) {
      EXPECT_EQ(read_file(dir / "q.TAG"), old);
    }
  }
}

TEST(FileSizeLimit, AConversionCutShortLeavesTheDestinationAsItWas) {
  // A header, two index entries, and two records of 8 bytes: 224 bytes.
  const std::string source = "Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n";
  const std::size_t size = format::kHeaderSize + 2 * format::kIndexEntrySize + 2 * 8;
  const LimitCase cases[] = {
      {"nothing may be written", 0},
      {"one byte", 1},
      {"the header but its last byte", 191},
      {"the header", 192},
      {"one byte of the index", 193},
      {"inside the index", 200},
      {"inside the first record", 210},
      {"all but the last byte", size - 1},
      {"exactly the file", size},
  };
  const std::string old = testsupport::quipset_of("Joe", {{"abc"}});
  for (const LimitCase& c : cases) expect_conversion_under_limit(source, old, size, c);
}

TEST(FileSizeLimit, ALargeConversionCutShortInALaterWrite) {
  // Over 64 KiB, so the file goes out in several writes and the index is
  // written last, over its place after the records.
  const std::string source = tagline_source(100, 20);
  const std::size_t record = 1 + 20 * 74;
  const std::size_t size = format::kHeaderSize + 100 * format::kIndexEntrySize + 100 * record;
  const LimitCase cases[] = {
      {"inside the second piece", 100'000},
      {"all but the last byte", size - 1},
      {"exactly the file", size},
  };
  const std::string old =
      testsupport::quipset_of("Joe", {std::vector<std::string>(20, std::string(70, 'x'))});
  for (const LimitCase& c : cases) expect_conversion_under_limit(source, old, size, c);
}

TEST(FileSizeLimit, DawnlitStillMovesThePointerOnWhenTheLogCannotBeWritten) {
  // The Quipset file comes from the converter itself.
  const std::string quipset = testsupport::converted_by_quillex(
      "Joe\r\n-----\r\none\r\n-----\r\ntwo\r\n-----\r\nthree\r\n");

  const std::string old_log = std::string("01-01-1990") + '\xFE' + "01:01";
  struct Case {
    rlim_t limit;
    int code;
    bool log_written;
    bool pointer_written;
  };
  // The log takes 16 bytes, the pointer file 5; a log that cannot be
  // written does not keep the pointer file from moving on.
  const Case cases[] = {{0, 3, false, false},
                        {1, 3, false, false},
                        {5, 3, false, true},
                        {15, 3, false, true},
                        {16, 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    TempDir dir;
    write_file(dir / "Q.TAG", quipset);
    write_file(dir / "BOOT.LOG", old_log);
    write_file(dir / "Q.POI", "00001");
    Finished ran = run({.args = {dawnlit().string(), "Q", "c"},
                        .directory = dir.path(),
                        .file_size_limit = c.limit});
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled) << "ended by signal " << ran.code - 128;
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(listing(dir.path()), ".quipset.lock BOOT.LOG Q.POI Q.TAG");
    std::string lines;
    if (!c.log_written) lines += "dawnlit: cannot write BOOT.LOG: File too large\n";
    if (!c.pointer_written) lines += "dawnlit: cannot write Q.POI: File too large\n";
    EXPECT_EQ(ran.err, lines);
    if (c.log_written) {
      EXPECT_EQ(read_file(dir / "BOOT.LOG").value_or("").size(), 16u);
    } else {
      EXPECT_EQ(read_file(dir / "BOOT.LOG"), old_log);
    }
    EXPECT_EQ(read_file(dir / "Q.POI"), c.pointer_written ? "00002" : "00001");
  }
}

// The screen dump is written whole or not at all: its 4000 bytes do not
// fit under a limit the Quipset file fits under.
TEST(FileSizeLimit, TheScreenDumpIsWholeOrNone) {
  for (bool old_dump : {false, true}) {
    SCOPED_TRACE(old_dump ? "an older dump" : "no dump before");
    TempDir dir;
    write_file(dir / "q.txt", "Joe\r\n-----\r\nabc\r\n");
    if (old_dump) write_file(dir / "screen", "an older dump");
    Finished ran = run({.args = {quillex().string(), "q.txt"},
                        .directory = dir.path(),
                        .environment = {{"QUIPSET_TERMINAL", "none"},
                                        {"QUIPSET_SCREEN_DUMP", (dir / "screen").string()}},
                        .file_size_limit = 1000});
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(listing(dir.path()),
              old_dump ? ".quipset.lock q.TAG q.txt screen" : ".quipset.lock q.TAG q.txt");
    if (old_dump) {
      EXPECT_EQ(read_file(dir / "screen"), "an older dump");
    }
  }
}

TEST(FileSizeLimit, CompanionCommandsSayTheFileIsTooLargeAndLeaveIt) {
  const std::string quotes =
      testsupport::quipset_of("Ann", {{"One"}, {"one."}, {"Two", "lines"}, {"three"}});
  const std::string others = testsupport::quipset_of("Bob", {{"Four"}});
  const std::string source = "Joe\r\n-----\r\nhi\r\n";
  struct Case {
    std::vector<std::string> words;
    const char* message;  // the last line on standard error
  };
  const Case cases[] = {
      {{"add", "Q.TAG", "a", "new", "one"}, "quipset: Q.TAG: cannot write: File too large\n"},
      {{"remove", "Q.TAG", "1"}, "quipset: Q.TAG: cannot write: File too large\n"},
      {{"dedupe", "Q.TAG"}, "quipset: Q.TAG: cannot write: File too large\n"},
      {{"merge", "-o", "Q.TAG", "Q.TAG", "R.TAG"},
       "quipset: Q.TAG: cannot write: File too large\n"},
      {{"merge", "-o", "NEW.TAG", "Q.TAG", "R.TAG"},
       "quipset: NEW.TAG: cannot write: File too large\n"},
      {{"extract", "-o", "out.txt", "Q.TAG"}, "quipset: out.txt: cannot write: File too large\n"},
      {{"import", "-o", "out.txt", "s.txt"}, "quipset: out.txt: cannot write: File too large\n"},
      {{"pick", "Q.TAG", "c"}, "quipset: Q.TAG: cannot write Q.POI: File too large\n"},
  };
  // 0: no byte may be written; 1: a first write is cut short, the next refused.
  for (rlim_t limit : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.words[0] + " " + c.words[1] + ", limit " + std::to_string(limit));
      TempDir dir;
      write_file(dir / "Q.TAG", quotes);
      write_file(dir / "R.TAG", others);
      write_file(dir / "s.txt", source);
      std::vector<std::string> args = {testsupport::program_path("quipset").string()};
      args.insert(args.end(), c.words.begin(), c.words.end());
      Finished ran = run({.args = args, .directory = dir.path(), .file_size_limit = limit});
      ASSERT_FALSE(ran.hung);
      EXPECT_FALSE(ran.signalled) << "ended by signal " << ran.code - 128;
      EXPECT_EQ(ran.code, 2);
      EXPECT_TRUE(ran.err.ends_with(c.message)) << ran.err;
      // The commands that change a collection leave its lock file.
      const bool locks = c.words[0] != "extract" && c.words[0] != "import";
      EXPECT_EQ(listing(dir.path()),
                std::string(locks ? ".quipset.lock " : "") + "Q.TAG R.TAG s.txt");
      EXPECT_EQ(read_file(dir / "Q.TAG"), quotes);
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
