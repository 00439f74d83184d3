// The real program, run headless in a temporary directory: every ending of
// a run with its exit code and the message lines a script reads, checked
// against the screen it leaves (QUIPSET_SCREEN_DUMP) and the files it
// leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "converter/credits.h"
#include "testsupport/program.h"
#include "testsupport/screen_text.h"
#include "testsupport/shell.h"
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
                const std::vector<std::string>& args, bool as_unprivileged_user = false,
                std::optional<rlim_t> file_size_limit = {}) {
  const std::string dump_path = scratch.file("screen.dump");
  std::filesystem::remove(dump_path);
  testsupport::Launch launch{
      .directory = dir,
      .environment = {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_SCREEN_DUMP", dump_path}},
      .as_unprivileged_user = as_unprivileged_user};
  launch.file_size_limit = file_size_limit;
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

// The line after the message lines of a refused source.
std::string check_line(const std::string& word) {
  return "quillex: quipset check " + word + " lists every problem with its line\n";
}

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
    // A refused source is followed by the command that lists its problems.
    const bool refused = c.code == 5 || c.code == 6 || c.code == 7;
    EXPECT_EQ(without_seconds(c.code == 0 ? ran.out : ran.err),
              c.message + (refused ? check_line(c.args[0]) : ""));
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

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// On a terminal the screen shows how the run ended; a standard stream that
// is not that terminal (quillex X > log, quillex X | tee) gets the lines too,
// as a headless run writes them to it. The terminal gets them only as the
// screen drew them.
TEST(Quillex, OnATerminalTheClosingLinesAlsoGoWhereOutputIsRedirected) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool output_to_terminal;
    int code;
    std::string out;
    std::string err;
  };
  const std::string not_found = "I/O Error #2: File not found\nTrying to find source file\n";
  const Case cases[] = {
      {"converted, output redirected", {"a.txt"}, false, 0, kPosted, ""},
      {"failed, output redirected", {"missing.txt"}, false, 4, "", not_found},
      {"about screen, output redirected", {}, false, 1, "", kAbout},
      {"converted, output on the terminal", {"a.txt"}, true, 0, "", ""},
      {"failed, output on the terminal", {"missing.txt"}, true, 4, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    write_file(dir.file("a.txt"), "Joe\r\n-----\r\nabc\r\n");
    testsupport::Launch launch{.directory = dir.path(),
                               .environment = {{"TERM", "xterm"}},
                               .terminal = winsize{25, 80, 0, 0},
                               .output_to_terminal = c.output_to_terminal};
    launch.args.push_back(testsupport::program_path("quillex").string());
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    const testsupport::Finished ran = testsupport::run(launch, std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(without_seconds(ran.out), c.out);
    EXPECT_EQ(ran.err, c.err);
    // The screen was drawn on the terminal, its message once.
    EXPECT_EQ(count_of(ran.terminal, "File was Quillexed successfully"), c.code == 0 ? 1u : 0u);
    EXPECT_EQ(count_of(ran.terminal, "Trying to find source file"), c.code == 4 ? 1u : 0u);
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

// The command a refused source points to is one a shell runs as it reads:
// the name quoted where a shell would take it apart, after "--" where it
// would read as an option, with bytes that drive a terminal escaped. The
// screen shows the refusal alone.
TEST(Quillex, ARefusedSourceNamesTheCommandThatListsEveryProblem) {
  struct Case {
    std::string name;
    std::string word;  // as the line names it
    bool runs;         // the command, run by a shell, finds the source
  };
  const Case cases[] = {
      {"a.txt", "a.txt", true},
      {"lists/quotes.txt", "lists/quotes.txt", true},
      {"my quotes.txt", "'my quotes.txt'", true},
      {"it's $HOME.txt", "'it'\\''s $HOME.txt'", true},
      {"-x.txt", "-- -x.txt", true},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", true},
      {"\x1B[2J.txt", "'\\x1B[2J.txt'", false},
  };
  const std::string too_long = "Joe\r\n-----\r\n" + std::string(71, 'x') + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directories((work / c.name).parent_path());
    write_file((work / c.name).string(), too_long);
    Ran ran = run_program(scratch, work, {c.name});
    EXPECT_EQ(ran.code, 5);
    EXPECT_EQ(ran.err, "Tagline too big.\n" + check_line(c.word));
    EXPECT_EQ(ran.out, "");
    const std::optional<console::ScreenImage> screen = screen_image(ran.screen);
    ASSERT_TRUE(screen);
    EXPECT_EQ(without_trailing_blanks(screen_text(*screen, console::Position(6, 19), 69)), "");
    EXPECT_EQ(without_trailing_blanks(screen_text(*screen, console::Position(6, 20), 69)),
              "Tagline too big.");
    if (!c.runs) continue;
    testsupport::ShellResult checked =
        testsupport::run_shell("cd " + testsupport::shell_quoted(work.string()) + " && " +
                               testsupport::shell_quoted(testsupport::program_path("quipset")) +
                               " check " + c.word + " 2>&1");
    EXPECT_NE(checked.output.find(":3:71: error: the line has 71 characters"), std::string::npos)
        << checked.output;
  }
}

// A base name that leaves ".TAG" no room within the longest file name is
// refused before the source is read, as the error creating the file would
// give, with the name said in full after the message lines.
TEST(Quillex, ADestinationNameTooLongIsRefusedBeforeAnyWork) {
  struct Case {
    std::string source;
    std::size_t destination;  // bytes of its name; 0: converted
  };
  const Case cases[] = {
      {std::string(251, 'q') + ".txt", 0},
      {std::string(252, 'q') + ".t", 256},
      {std::string(255, 'q'), 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.size());
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directory(work);
    write_file((work / c.source).string(), "Joe\r\n-----\r\nabc\r\n");
    Ran ran = run_program(scratch, work, {c.source});
    const std::string base = c.source.substr(0, c.source.find('.'));
    if (c.destination == 0) {
      EXPECT_EQ(ran.code, 0) << ran.err;
      EXPECT_EQ(testsupport::listing(work), base + ".TAG " + c.source);
      continue;
    }
    EXPECT_EQ(ran.code, 4);
    EXPECT_EQ(ran.err, "I/O Error #3: Path not found\nTrying to open destination file\nquillex: " +
                           base + ".TAG: the name has " + std::to_string(c.destination) +
                           " bytes, more than the 255 a file name may have\n");
    EXPECT_EQ(testsupport::listing(work), c.source);
    const std::optional<console::ScreenImage> screen = screen_image(ran.screen);
    ASSERT_TRUE(screen);
    // The destination's field shows its name; nothing has been read, and
    // the writer's counters have not started.
    EXPECT_EQ(screen_text(*screen, console::Position(61, 7), 12), std::string(12, 'q'));
    EXPECT_EQ(screen_text(*screen, console::Position(23, 10), 2), "0\xFA");
    EXPECT_EQ(screen_text(*screen, console::Position(61, 10), 2), "\xFA\xFA");
  }
}

// A write cut short (here by the file-size limit, as a full disk cuts it)
// ends on a screen whose destination panel shows what the file took: its
// bytes, the taglines it holds whole, and their share in the bar, whether
// the write failed in the first piece or a later one.
TEST(Quillex, AFailedWriteShowsHowFarTheFileGot) {
  constexpr int kTaglines = 3000;
  std::string source = "Joe\r\n";
  for (int i = 0; i < kTaglines; ++i) {
    source += "-----\r\n" + std::string(70, 'a') + "\r\n" + std::string(70, 'b') + "\r\n";
  }
  constexpr std::uint64_t kRecord = 1 + 2 * (2 + 70 + 2);
  constexpr std::uint64_t kRecordsStart = 192 + 8 * kTaglines;
  constexpr std::uint64_t kSize = kRecordsStart + kTaglines * kRecord;
  static_assert(kSize > 256 * 1024, "written in more than one piece");
  struct Case {
    const char* what;
    std::uint64_t limit;
    std::int64_t taglines;
  };
  const Case cases[] = {
      // The limit holds for the screen dump too, 4000 bytes.
      {"inside the index", 4000, 0},
      {"header and index", kRecordsStart, 0},
      {"inside the 11th record", kRecordsStart + 10 * kRecord + 5, 10},
      {"in a later piece", 300'000, (300'000 - kRecordsStart) / kRecord},
      {"all but the last byte", kSize - 1, kTaglines - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directory(work);
    write_file((work / "q.txt").string(), source);
    Ran ran = run_program(scratch, work, {"q.txt"}, false, c.limit);
    EXPECT_EQ(ran.code, 4);
    EXPECT_EQ(ran.err, "I/O Error #101: Disk write error\nTrying to write to destination file\n");
    const std::optional<console::ScreenImage> screen = screen_image(ran.screen);
    ASSERT_TRUE(screen);
    auto field = [&](int row) {
      std::string text = screen_text(*screen, console::Position(61, row), 12);
      return text.substr(0, text.find('\xFA'));
    };
    EXPECT_EQ(field(10), std::to_string(c.limit));
    EXPECT_EQ(field(12), std::to_string(c.taglines));
    const std::int64_t percent = c.taglines * 100 / kTaglines;
    char done[16];
    std::snprintf(done, sizeof done, "Done %3d%%", static_cast<int>(percent));
    EXPECT_EQ(screen_text(*screen, console::Position(44, 14), 9), done);
    const std::size_t bar = static_cast<std::size_t>(percent * 19 / 100);
    EXPECT_EQ(screen_text(*screen, console::Position(54, 14), 19),
              std::string(bar, '\xDB') + std::string(19 - bar, '\xB0'));
    // The source panel went all the way.
    EXPECT_EQ(screen_text(*screen, console::Position(6, 14), 9), "Done 100%");
  }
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
