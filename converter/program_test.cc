// The real program, run headless in a temporary directory: every ending of
// a run with its exit code and the message lines a script reads, checked
// against the screen it leaves (QUIPSET_SCREEN_DUMP) and the files it
// leaves behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collection/tagline_key.h"
#include "converter/credits.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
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
      {"directory as destination", {{"a.txt", "Joe\r\n" + one}, {"a.TAG/inside", "x"}}, {"a.txt"},
       4, "I/O Error #5: File access denied\nTrying to open destination file\n", ".quipset.lock a.TAG a.txt"},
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
       ".quipset.lock a.TAG a.txt"},
      {"line of 70", {{"a.txt", "Joe\r\n-----\r\n" + std::string(70, 'x') + "\r\n"}}, {"a.txt"}, 0,
       kPosted, ".quipset.lock a.TAG a.txt"},
      {"line of 71", {{"a.txt", "Joe\r\n-----\r\n" + std::string(71, 'x') + "\r\n"}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt"},
      {"71 before the first separator",
       {{"a.txt", "Joe\r\n" + std::string(71, 'x') + "\r\n" + one}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt"},
      {"separator with text", {{"a.txt", "Joe\r\n----- more\r\nabc\r\n"}}, {"a.txt"}, 0, kPosted,
       ".quipset.lock a.TAG a.txt"},
      {"two separators in a row", {{"a.txt", "Joe\r\n-----\r\n" + one}}, {"a.txt"}, 0, kPosted,
       ".quipset.lock a.TAG a.txt"},
      {"ends with a separator", {{"a.txt", "Joe\r\n" + one + "-----\r\n"}}, {"a.txt"}, 0, kPosted,
       ".quipset.lock a.TAG a.txt"},
      {"lines before the first separator", {{"a.txt", "Joe\r\nintro\r\n" + one}}, {"a.txt"}, 0,
       kPosted, ".quipset.lock a.TAG a.txt"},
      {"LF only", {{"a.txt", "Joe\n-----\nabc\n"}}, {"a.txt"}, 0, kPosted, ".quipset.lock a.TAG a.txt"},
      {"CR only", {{"a.txt", "Joe\r-----\rabc\r"}}, {"a.txt"}, 0, kPosted, ".quipset.lock a.TAG a.txt"},
      {"Ctrl-Z in the middle", {{"a.txt", "Joe\r\n" + one + "\x1A" + std::string(80, 'z')}},
       {"a.txt"}, 0, kPosted, ".quipset.lock a.TAG a.txt"},
      {"no final line end", {{"a.txt", "Joe\r\n-----\r\nabc"}}, {"a.txt"}, 0, kPosted,
       ".quipset.lock a.TAG a.txt"},
      {"no author signature", {{"a.txt", "NONE\r\n" + one}}, {"a.txt"}, 0,
       "File was Quillexed successfully in N.N seconds.\n", ".quipset.lock a.TAG a.txt"},
      {"source in another directory", {{"lists/quotes.txt", "Joe\r\n" + one}},
       {"lists/quotes.txt"}, 0, kPosted, ".quipset.lock lists quotes.TAG"},
      {"65535 taglines", {{"a.txt", taglines(65535)}}, {"a.txt"}, 0, kPosted, ".quipset.lock a.TAG a.txt"},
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
      EXPECT_EQ(testsupport::listing(work), ".quipset.lock " + base + ".TAG " + c.source);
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

using Lines = std::vector<std::string>;

// The taglines of a Quipset file as the outside checker reads them.
std::vector<Lines> taglines_in(const std::optional<std::string>& file) {
  if (!file) return {};
  const testsupport::CheckedFile checked = testsupport::check_quipset(testsupport::bytes_of(*file));
  return checked.collection ? checked.collection->taglines : std::vector<Lines>{};
}

// A collection replaced that holds taglines the source lacks (by the words
// duplicates are found by) stays beside the new one under a name never in
// use, and the run says so after its message lines, with the command that
// brings them back; one the source covers is replaced as it always was.
// The screen and the exit code are those of any success.
TEST(Quillex, AReplacedCollectionWithTaglinesTheSourceLacksIsKept) {
  const std::string source = "Joe\r\n-----\r\nhello world\r\n-----\r\nkept\r\n";
  const std::string kept = "quillex: 1 tagline of the replaced a.TAG is not in a.txt: kept in ";
  struct Case {
    const char* what;
    std::string old;
    std::vector<File> beside;  // already there
    std::string note;          // after the message lines
    std::string listing;
    const char* backup;  // the name the old file is kept under
  };
  const std::string covered = testsupport::quipset_of("Ann", {{"Hello,", "World!"}, {"KEPT"}});
  const std::string lacking = testsupport::quipset_of("Ann", {{"hello world"}, {"gone"}});
  // clang-format off
  const std::vector<Case> cases = {
      {"every tagline in the source, in other words' case and punctuation", covered, {}, "",
       ".quipset.lock a.TAG a.txt", nullptr},
      {"one tagline lacking", lacking, {},
       kept + "a.TAG~; quipset merge -o a.TAG a.TAG a.TAG~ brings it back\n",
       ".quipset.lock a.TAG a.TAG~ a.txt", "a.TAG~"},
      {"one lacking twice, and moved", testsupport::quipset_of("Ann", {{"gone"}, {"kept"}, {"Gone."}}),
       {}, kept + "a.TAG~; quipset merge -o a.TAG a.TAG a.TAG~ brings it back\n",
       ".quipset.lock a.TAG a.TAG~ a.txt", "a.TAG~"},
      {"two lacking", testsupport::quipset_of("Ann", {{"one"}, {"hello world"}, {"two"}}), {},
       "quillex: 2 taglines of the replaced a.TAG are not in a.txt: kept in a.TAG~; "
       "quipset merge -o a.TAG a.TAG a.TAG~ brings them back\n",
       ".quipset.lock a.TAG a.TAG~ a.txt", "a.TAG~"},
      {"an earlier backup stays", lacking, {{"a.TAG~", "earlier"}, {"a.TAG~2", "earlier"}},
       kept + "a.TAG~3; quipset merge -o a.TAG a.TAG a.TAG~3 brings it back\n",
       ".quipset.lock a.TAG a.TAG~ a.TAG~2 a.TAG~3 a.txt", "a.TAG~3"},
      {"an earlier backup stays when nothing lacks", covered, {{"a.TAG~", "earlier"}}, "",
       ".quipset.lock a.TAG a.TAG~ a.txt", nullptr},
      {"not a collection", "an older file", {},
       "quillex: the replaced a.TAG is kept as a.TAG~: not a Quipset file: 13 bytes, shorter "
       "than the 192-byte header\n", ".quipset.lock a.TAG a.TAG~ a.txt", "a.TAG~"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directory(work);
    write_file((work / "a.txt").string(), source);
    write_file((work / "a.TAG").string(), c.old);
    for (const File& f : c.beside) write_file((work / f.name).string(), f.bytes);
    Ran ran = run_program(scratch, work, {"a.txt"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(without_seconds(ran.out), kPosted + c.note);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(testsupport::listing(work), c.listing);
    EXPECT_EQ(taglines_in(read_file((work / "a.TAG").string())),
              (std::vector<Lines>{{"hello world"}, {"kept"}}));
    for (const File& f : c.beside) EXPECT_EQ(read_file((work / f.name).string()), f.bytes);
    const std::optional<console::ScreenImage> screen = screen_image(ran.screen);
    ASSERT_TRUE(screen);
    EXPECT_EQ(without_seconds(
                  without_trailing_blanks(screen_text(*screen, console::Position(6, 20), 69))),
              "File was Quillexed successfully in N.N seconds.");
    if (!c.backup) continue;
    EXPECT_EQ(read_file((work / c.backup).string()), c.old);
    if (c.note.find("merge") == std::string::npos) continue;
    // The command as the line gives it brings back what only the old file held.
    const std::string command = c.note.substr(c.note.find("quipset merge"));
    testsupport::run_shell(
        "cd " + testsupport::shell_quoted(work.string()) + " && " +
        testsupport::shell_quoted(testsupport::program_path("quipset")) +
        command.substr(std::string("quipset").size(), command.find(" brings") - 7) +
        " >/dev/null 2>&1");
    const std::vector<Lines> merged = taglines_in(read_file((work / "a.TAG").string()));
    std::set<std::string> merged_keys;
    for (const Lines& tagline : merged) {
      merged_keys.insert(collection::tagline_key(testsupport::record_text(tagline)));
    }
    for (const Lines& tagline : taglines_in(c.old)) {
      EXPECT_TRUE(merged_keys.contains(collection::tagline_key(testsupport::record_text(tagline))))
          << tagline[0];
    }
  }
}

// quipset add running while quillex rebuilds the collection: the add comes
// before the rebuild reads the old file (and its tagline is kept beside the
// new one) or after the new file is in place (and is in it); the rebuild is
// never undone by an add that read the old file.
TEST(Quillex, AnAddDuringARebuildIsNeverLostNorUndoesIt) {
  constexpr int kRuns = 200;
  testsupport::TempDir scratch;
  std::string source = "Joe\r\n";
  std::vector<Lines> earlier;
  for (int i = 0; i < 2000; ++i) {
    source += "-----\r\ntagline " + std::to_string(i) + "\r\n";
    earlier.push_back({"tagline " + std::to_string(i)});
  }
  source += "-----\r\nnew in the source\r\n";
  const std::string old = testsupport::quipset_of("Joe", earlier);
  for (int run = 0; run < kRuns; ++run) {
    const std::filesystem::path dir = scratch.path() / std::to_string(run);
    std::filesystem::create_directory(dir);
    write_file((dir / "Q.txt").string(), source);
    write_file((dir / "Q.TAG").string(), old);
  }
  const std::string script = "cd " + testsupport::shell_quoted(scratch.path().string()) +
                             " || exit 1; for r in $(seq 0 " + std::to_string(kRuns - 1) +
                             "); do (cd $r && { QUIPSET_TERMINAL=none " +
                             testsupport::shell_quoted(testsupport::program_path("quillex")) +
                             " Q.txt </dev/null >out 2>&1 & " +
                             testsupport::shell_quoted(testsupport::program_path("quipset")) +
                             " add Q.TAG added by the add >added 2>&1; wait; }); done";
  testsupport::run_shell(script);
  int kept_beside = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const std::filesystem::path dir = scratch.path() / std::to_string(run);
    // Its number: after the old file's 2000, or the new file's 2001; then
    // the tagline as stored.
    EXPECT_THAT(read_file((dir / "added").string()).value_or(""),
                ::testing::MatchesRegex("added as tagline 200[01]\nadded by the add\n-- Joe\n"));
    const std::vector<Lines> now = taglines_in(read_file((dir / "Q.TAG").string()));
    auto holds = [](const std::vector<Lines>& taglines, const std::string& line) {
      return std::find(taglines.begin(), taglines.end(), Lines{line}) != taglines.end();
    };
    EXPECT_TRUE(holds(now, "new in the source")) << "the rebuild was undone";
    if (holds(now, "added by the add")) continue;
    ++kept_beside;
    EXPECT_TRUE(holds(taglines_in(read_file((dir / "Q.TAG~").string())), "added by the add"))
        << "the added tagline was lost";
    EXPECT_NE(read_file((dir / "out").string()).value_or("").find("kept in Q.TAG~"),
              std::string::npos);
  }
  std::cout << kept_beside << " of " << kRuns << " adds came before the rebuild\n";
}

// Another program holds the collection's lock (an add that takes its time):
// quillex waits for it, and a termination signal ends that wait and the run
// as it ends any other step: 128 + its number, the collection as it was and
// no file of the run left behind.
TEST(Quillex, ATerminationSignalEndsTheWaitForTheLock) {
  const std::string old = testsupport::quipset_of("Ann", {{"old"}});
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    testsupport::TempDir dir;
    write_file(dir.file("a.txt"), "Joe\r\n-----\r\nnew\r\n");
    write_file(dir.file("a.TAG"), old);
    const int held = ::open(dir.file(".quipset.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    testsupport::RunningProgram program(
        {.args = {testsupport::program_path("quillex").string(), "a.txt"},
         .directory = dir.path(),
         .environment = {{"QUIPSET_TERMINAL", "none"}}});
    // Waiting for the lock: inside flock().
    auto in_flock = [&] {
      std::ifstream call("/proc/" + std::to_string(program.pid()) + "/syscall");
      std::string number;
      return call >> number && number == std::to_string(SYS_flock);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!in_flock() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(in_flock());
    ::kill(program.pid(), signal);
    const testsupport::Finished ran = program.finish(std::chrono::seconds(5));
    ::close(held);
    ASSERT_FALSE(ran.hung) << "the signal waited for the lock";
    EXPECT_FALSE(ran.signalled);
    EXPECT_EQ(ran.code, 128 + signal);
    EXPECT_EQ(read_file(dir.file("a.TAG")), old);
    EXPECT_EQ(testsupport::listing(dir.path()), ".quipset.lock a.TAG a.txt");
  }
}

// A source whose stored lines (the author's, the taglines') hold UTF-8 is
// converted as any other and says so after the message lines, with the
// command that turns it into code page 437. Code page 437 bytes above ASCII
// and UTF-8 in lines that are not stored say nothing.
TEST(Quillex, AUtf8SourceSaysHowToTurnItIntoCodePage437) {
  const std::string note =
      "quillex: a.txt holds UTF-8 text, which shows as two or three glyphs a character; turn it "
      "into code page 437 with quipset import a.txt\n";
  struct Case {
    const char* what;
    std::string source;
    bool utf8;
  };
  const std::string many = "Joe\r\n" + [] {
    std::string taglines;
    for (int i = 0; i < 5000; ++i) taglines += "-----\r\n" + std::string(60, 'x') + "\r\n";
    return taglines;
  }();
  const Case cases[] = {
      {"a tagline's line", "Joe\r\n-----\r\ncaf\xC3\xA9\r\n", true},
      {"the author line", "Jos\xC3\xA9\r\n-----\r\nabc\r\n", true},
      {"the last of many taglines", many + "-----\r\n\xE2\x80\x94\r\n", true},
      {"code page 437", "Jos\x82\r\n-----\r\ncaf\x82 \xC9t\xE9\r\n", false},
      // ═╗ and ═╝ are well-formed sequences, the rest of the frame not.
      {"a double frame",
       "Ann\r\n-----\r\n\xC9\xCD\xCD\xCD\xBB\r\n\xBA  \xBA\r\n\xC8\xCD\xCD\xCD\xBC\r\n", false},
      {"UTF-8 beside a byte that is not", "Joe\r\n-----\r\ncaf\xC3\xA9\r\n-----\r\nCaf\x82\r\n",
       false},
      {"a UTF-8 author, a tagline that is not", "Jos\xC3\xA9\r\n-----\r\nCaf\x82\r\n", false},
      {"a byte that is not, after many taglines of UTF-8",
       "Jos\xC3\xA9\r\n" + many.substr(5) + "-----\r\n\xE2\x80\x94\r\n-----\r\n\xB0\r\n", false},
      {"before the first separator", "Joe\r\ncaf\xC3\xA9\r\n-----\r\nabc\r\n", false},
      {"ASCII", "Joe\r\n-----\r\nabc\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir scratch;
    std::filesystem::path work = scratch.path() / "work";
    std::filesystem::create_directory(work);
    write_file((work / "a.txt").string(), c.source);
    Ran ran = run_program(scratch, work, {"a.txt"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(without_seconds(ran.out), kPosted + (c.utf8 ? note : ""));
    EXPECT_EQ(ran.err, "");
  }
}

// On a terminal the lines a success adds come below the screen.
TEST(Quillex, OnATerminalTheLinesAfterASuccessComeBelowTheScreen) {
  for (bool output_to_terminal : {true, false}) {
    SCOPED_TRACE(output_to_terminal ? "output on the terminal" : "output redirected");
    testsupport::TempDir dir;
    write_file(dir.file("a.txt"), "Joe\r\n-----\r\ncaf\xC3\xA9\r\n");
    write_file(dir.file("a.TAG"), testsupport::quipset_of("Joe", {{"gone"}}));
    testsupport::Launch launch{.directory = dir.path(),
                               .environment = {{"TERM", "xterm"}},
                               .terminal = winsize{25, 80, 0, 0},
                               .output_to_terminal = output_to_terminal};
    launch.args = {testsupport::program_path("quillex").string(), "a.txt"};
    const testsupport::Finished ran = testsupport::run(launch, std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0);
    const std::size_t screen = ran.terminal.find("File was Quillexed successfully");
    ASSERT_NE(screen, std::string::npos);
    // Redirected, they follow the message lines there.
    if (!output_to_terminal) {
      EXPECT_NE(ran.out.find("holds UTF-8 text"), std::string::npos);
      EXPECT_NE(ran.out.find("quipset merge -o a.TAG a.TAG a.TAG~ brings it back"),
                std::string::npos);
      EXPECT_EQ(ran.terminal.find("holds UTF-8 text", screen), std::string::npos);
      continue;
    }
    EXPECT_NE(ran.terminal.find("holds UTF-8 text", screen), std::string::npos);
    EXPECT_NE(ran.terminal.find("quipset merge -o a.TAG a.TAG a.TAG~ brings it back", screen),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quipset::converter
