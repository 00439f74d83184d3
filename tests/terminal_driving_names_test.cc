// File names that would drive a terminal (a title, a clear, a carriage
// return, a new line, a bell) given to all three programs, for files that
// are there, are damaged and are missing: every message that carries a
// name carries it with those bytes written as \xNN, and nothing else in the
// program's standard output or error is a control byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::program_path;
using testsupport::quillex;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kName = "\x1b]0;PWN\x07\x1b[2J\r\nQ";
const std::string kShown = "\\x1B]0;PWN\\x07\\x1B[2J\\x0D\\x0AQ";

// Every byte below 0x20 but the line end, and DEL.
bool has_control_bytes(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

struct Case {
  const char* what;
  std::vector<std::string> args;  // after the program
  std::string program;
  int code;
  std::string out;  // expected in full when `exact`, else to be found in it
  std::string err;
  bool exact = true;
  bool out_is_a_source = false;  // extract writes the source's own bytes to a pipe
};

TEST(TerminalDrivingNames, EveryMessageShowsTheNameEscaped) {
  const std::string sound = testsupport::numbered_quipset(3);
  std::string damaged = sound;
  damaged.back() ^= 0x01;  // the last record's CRC no longer holds
  const std::string quipset = program_path("quipset").string();

  // clang-format off
  const std::vector<Case> cases = {
      {"verify, sound", {"verify", kName + ".TAG"}, quipset, 0,
       kShown + ".TAG: sound, 3 taglines\n", ""},
      {"verify, damaged", {"verify", kName + "-bad.TAG"}, quipset, 1,
       kShown + "-bad.TAG: tagline 2: record CRC", "", false},
      {"verify, missing", {"verify", kName + "-gone.TAG"}, quipset, 2, "",
       "quipset: " + kShown + "-gone.TAG: ", false},
      {"list, missing", {"list", kName + "-gone.TAG"}, quipset, 2, "",
       "quipset: " + kShown + "-gone.TAG: ", false},
      {"show, missing", {"show", kName + "-gone.TAG", "0"}, quipset, 2, "",
       "quipset: " + kShown + "-gone.TAG: ", false},
      {"show, no such tagline", {"show", kName + ".TAG", "9"}, quipset, 2, "",
       "quipset: " + kShown + ".TAG: there is no tagline 9", false},
      {"show, not a number", {"show", kName + ".TAG", kName}, quipset, 2, "",
       "quipset show: tagline number: \"" + kShown + "\" is not a whole number", false},
      {"extract, damaged", {"extract", kName + "-bad.TAG"}, quipset, 1, "",
       "quipset: " + kShown + "-bad.TAG: ", false, true},
      {"import, missing", {"import", kName + "-gone.txt"}, quipset, 2, "",
       "quipset: " + kShown + "-gone.txt: ", false},
      {"an unknown command", {kName}, quipset, 2, "",
       "quipset: unknown command \"" + kShown + "\"", false},
      {"an unknown option", {"-" + kName}, quipset, 2, "",
       "quipset: unknown option \"-" + kShown + "\"", false},
      {"dawnlit, missing", {kName + "-gone", "c"}, dawnlit().string(), 1, "Syntax: DAWNLIT",
       "dawnlit: cannot open " + kShown + "-gone.TAG: ", false},
      // The pointer file cannot be written: a directory has its name. The
      // tagline was shown all the same, as text without a screen.
      {"dawnlit, the pointer file", {kName, "c"}, dawnlit().string(), 3, "tagline 0\n-- Tester\n",
       "dawnlit: cannot write " + kShown + ".POI: Is a directory\n"},
      // No message of the converter carries a name: the lines are the
      // screen's message box.
      {"quillex, missing", {kName + ".txt"}, quillex().string(), 4, "",
       "I/O Error #2: File not found\nTrying to find source file\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / (kName + ".TAG"), sound);
    write_file(dir / (kName + "-bad.TAG"), damaged);
    std::filesystem::create_directory(dir / (kName + ".POI"));
    std::vector<std::string> args = {c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Finished ran = run({.args = args, .directory = dir.path()}, std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    if (!c.out_is_a_source) {
      EXPECT_FALSE(has_control_bytes(ran.out)) << ran.out;
    }
    EXPECT_FALSE(has_control_bytes(ran.err)) << ran.err;
    if (c.exact) {
      EXPECT_EQ(ran.out, c.out);
      EXPECT_EQ(ran.err, c.err);
    } else {
      EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
