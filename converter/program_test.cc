// The real program, run headless in a temporary directory: every ending of
// a run with its exit code and the message lines a script reads, checked
// against the screen it leaves (QUIPSET_SCREEN_DUMP) and the files it
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "converter/credits.h"
#include "testsupport/program.h"
#include "testsupport/screen_text.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::converter {
namespace {

using testsupport::read_file;
using testsupport::screen_image;
using testsupport::screen_text;
using testsupport::without_trailing_blanks;
using testsupport::write_file;

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
  std::string screen;  // the 4000-byte dump
};

// Runs quillex in `dir` with `args`, headless, standard input from
// /dev/null, as the unprivileged user if asked. The dump (and the copy of
// the program the unprivileged user runs) lives beside `dir`.
Ran run_program(const testsupport::TempDir& scratch, const std::filesystem::path& dir,
                const std::vector<std::string>& args, bool as_unprivileged_user = false) {
  const std::string dump_path = scratch.file("screen.dump");
  std::filesystem::remove(dump_path);
  testsupport::Launch launch{
      .directory = dir,
      .environment = {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_SCREEN_DUMP", dump_path}},
      .as_unprivileged_user = as_unprivileged_user};
  std::filesystem::path program = testsupport::program_path("quillex");
  if (as_unprivileged_user) {
    // A copy the unprivileged user can reach, wherever the build tree lies
    // (a private temporary clone, say).
    const std::filesystem::path reachable = scratch.path() / "quillex";
    if (!std::filesystem::exists(reachable)) std::filesystem::copy_file(program, reachable);
    program = reachable;
  }
  launch.args.push_back(program.string());
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  testsupport::Finished finished = testsupport::run(launch);
  return {finished.code, std::move(finished.out), std::move(finished.err),
          read_file(dump_path).value_or("")};
}

std::string without_seconds(const std::string& text) {
  return std::regex_replace(text, std::regex("in [0-9]+\\.[0-9] seconds"), "in N.N seconds");
}

std::string taglines(int count) {
  std::string source = "Joe\r\n";
  for (int i = 0; i < count; ++i) source += "-----\r\nx\r\n";
  return source;
}

struct File {
  std::string name;
  std::string bytes;
};

struct Case {
  const char* what;
  std::vector<File> files;
  std::vector<std::string> args;
  int code;
  std::string message;  // the plain lines, on stdout for 0 and stderr otherwise
  std::string listing;  // the directory afterwards
};

const std::string kPosted =
    "Author signature posted.\nFile was Quillexed successfully in N.N seconds.\n";
const std::string kAbout = "Quillex v0.02ß\n" + std::string(kNoticeLine) +
                           "\n"
                           "Quillex is a utility program that allows you to convert ASCII text\n"
                           "files, containing your user-defined tag-lines, to be converted\n"
                           "into Vornick special tag file format.\n"
                           "See User's manual for detailed informations.\n"
                           "Usage: QUILLEX filename.ext\n";

TEST(Quillex, EndsEveryRunWithItsCodeAndMessage) {
  const std::string one = "-----\r\nabc\r\n";
  // clang-format off
  const std::vector<Case> cases = {
      {"no argument", {}, {}, 1, kAbout, ""},
      {"two arguments", {{"a.txt", "Joe\r\n" + one}}, {"a.txt", "b.txt"}, 2,
       "Invalid number of parameters\n", "a.txt"},
      {"Quipset extension", {{"quotes.tag", "Joe\r\n" + one}}, {"quotes.tag"}, 3,
       "Invalid source file extension name\n", "quotes.tag"},
      {"missing source", {}, {"missing.txt"}, 4,
       "I/O Error #2: File not found\nTrying to find source file\n", ""},
      {"directory as source", {{"lists/a.txt", "x"}}, {"lists"}, 4,
       "I/O Error #5: File access denied\nTrying to find source file\n", "lists"},
      {"empty file", {{"e.txt", ""}}, {"e.txt"}, 6, "Invalid source file. File with 0 bytes.\n",
       "e.txt"},
      {"author line only", {{"a.txt", "Joe\r\n"}}, {"a.txt"}, 6,
       "Invalid source file. No taglines found.\n", "a.txt"},
      {"Ctrl-Z only", {{"a.txt", "\x1A"}}, {"a.txt"}, 6,
       "Invalid source file. No taglines found.\n", "a.txt"},
      {"separator as author", {{"a.txt", "-----\r\n" + one}}, {"a.txt"}, 7,
       "Invalid author's signature\n", "a.txt"},
      {"author of 41", {{"a.txt", std::string(41, 'a') + "\r\n" + one}}, {"a.txt"}, 5,
       "Author's signature too big.\n", "a.txt"},
      {"author of 40", {{"a.txt", std::string(40, 'a') + "\r\n" + one}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt"},
      {"line of 70", {{"a.txt", "Joe\r\n-----\r\n" + std::string(70, 'x') + "\r\n"}}, {"a.txt"}, 0,
       kPosted, "a.TAG a.txt"},
      {"line of 71", {{"a.txt", "Joe\r\n-----\r\n" + std::string(71, 'x') + "\r\n"}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt"},
      {"71 before the first separator",
       {{"a.txt", "Joe\r\n" + std::string(71, 'x') + "\r\n" + one}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt"},
      {"separator with text", {{"a.txt", "Joe\r\n----- more\r\nabc\r\n"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt"},
      {"two separators in a row", {{"a.txt", "Joe\r\n-----\r\n" + one}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt"},
      {"ends with a separator", {{"a.txt", "Joe\r\n" + one + "-----\r\n"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt"},
      {"lines before the first separator", {{"a.txt", "Joe\r\nintro\r\n" + one}}, {"a.txt"}, 0,
       kPosted, "a.TAG a.txt"},
      {"LF only", {{"a.txt", "Joe\n-----\nabc\n"}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt"},
      {"CR only", {{"a.txt", "Joe\r-----\rabc\r"}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt"},
      {"Ctrl-Z in the middle", {{"a.txt", "Joe\r\n" + one + "\x1A" + std::string(80, 'z')}},
       {"a.txt"}, 0, kPosted, "a.TAG a.txt"},
      {"no final line end", {{"a.txt", "Joe\r\n-----\r\nabc"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt"},
      {"no author signature", {{"a.txt", "NONE\r\n" + one}}, {"a.txt"}, 0,
       "File was Quillexed successfully in N.N seconds.\n", "a.TAG a.txt"},
      {"source in another directory", {{"lists/quotes.txt", "Joe\r\n" + one}},
       {"lists/quotes.txt"}, 0, kPosted, "lists quotes.TAG"},
      {"65535 taglines", {{"a.txt", taglines(65535)}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt"},
      {"65536 taglines", {{"a.txt", taglines(65536)}}, {"a.txt"}, 6,
       "Invalid source file. Too many taglines.\n", "a.txt"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directory(work);
    for (const File& f : c.files) {
      std::filesystem::path path = work / f.name;
      std::filesystem::create_directories(path.parent_path());
      write_file(path.string(), f.bytes);
    }
    Ran ran = run_program(scratch, work, c.args);
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(without_seconds(c.code == 0 ? ran.out : ran.err), c.message);
    EXPECT_EQ(c.code == 0 ? ran.err : ran.out, "");
    EXPECT_EQ(testsupport::listing(work), c.listing);

    // The plain lines are the message box of the last screen.
    const std::optional<console::ScreenImage> screen = screen_image(ran.screen);
    ASSERT_TRUE(screen);
    if (c.code == 1) {
      EXPECT_EQ(without_trailing_blanks(screen_text(*screen, console::Position(7, 18), 67)),
                "Usage: QUILLEX filename.ext");
      continue;
    }
    std::string shown;
    for (int row : {19, 20}) {
      std::string line =
          without_trailing_blanks(screen_text(*screen, console::Position(6, row), 69));
      if (!line.empty()) shown += line + "\n";
    }
    EXPECT_EQ(without_seconds(shown), c.message);
  }
}

TEST(Quillex, HelpAndVersionAloneSucceedOnStandardOutput) {
  testsupport::TempDir scratch;
  std::filesystem::path work = scratch.path() / "work";
  std::filesystem::create_directory(work);

  Ran help = run_program(scratch, work, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, kAbout);
  EXPECT_EQ(help.err, "");
  const std::optional<console::ScreenImage> help_screen = screen_image(help.screen);
  ASSERT_TRUE(help_screen);
  EXPECT_EQ(without_trailing_blanks(screen_text(*help_screen, console::Position(7, 18), 67)),
            "Usage: QUILLEX filename.ext");

  Ran version = run_program(scratch, work, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("quillex \\(quipset\\) [0-9]+(\\.[0-9]+)+\n")))
      << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.screen, "") << "the screen was opened";

  // Beside another argument it is a file name, and a file of that name is
  // reached through its directory.
  EXPECT_EQ(run_program(scratch, work, {"--help", "--version"}).code, 2);
  write_file((work / "--help").string(), "Joe\r\n-----\r\nabc\r\n");
  EXPECT_EQ(run_program(scratch, work, {"./--help"}).code, 0);
  EXPECT_TRUE(std::filesystem::exists(work / "--help.TAG"));
}

// Run as the unprivileged user, whom permission bits stop as they would not
// stop the superuser.
TEST(Quillex, PermissionsAreReportedAsAccessDenied) {
  if (!testsupport::unprivileged([] { return true; })) {
    QUIPSET_SKIP_OUTSIDE_CI() << "no unprivileged user to run as (uid " << testsupport::kNobody
                              << ")";
  }
  testsupport::TempDir scratch;
  // The screen dump is written beside the work directory.
  ::chmod(scratch.path().c_str(), 0777);
  std::filesystem::path work = scratch.path() / "work";
  std::filesystem::create_directory(work);
  ::chmod(work.c_str(), 0755);
  write_file((work / "a.txt").string(), "Joe\r\n-----\r\nabc\r\n");
  ::chmod((work / "a.txt").c_str(), 0);
  Ran unreadable = run_program(scratch, work, {"a.txt"}, /*as_unprivileged_user=*/true);
  EXPECT_EQ(unreadable.code, 4);
  EXPECT_EQ(unreadable.err, "I/O Error #5: File access denied\nTrying to open source file\n");

  ::chmod((work / "a.txt").c_str(), 0644);
  ::chmod(work.c_str(), 0555);
  Ran read_only = run_program(scratch, work, {"a.txt"}, /*as_unprivileged_user=*/true);
  ::chmod(work.c_str(), 0755);
  EXPECT_EQ(read_only.code, 4);
  EXPECT_EQ(read_only.err, "I/O Error #5: File access denied\nTrying to open destination file\n");
}

}  // namespace
}  // namespace quipset::converter
