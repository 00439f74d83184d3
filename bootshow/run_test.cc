// dawnlit's exit paths, through the real program: headless, standard input
// at its end, the screen seen through the dump.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include "testsupport/dawnlit_program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::DawnlitResult;
using testsupport::numbered_lines;
using testsupport::numbered_quipset;
using testsupport::quipset_file;
using testsupport::quipset_of;
using testsupport::read_file;
using testsupport::record_text;
using testsupport::screen_text;
using testsupport::TempDir;
using testsupport::write_file;

const char kBannerAfterTitle[] =
    "Quipsets(C) format and its reading library 1990-1993\n"
    "\n"
    "Syntax: DAWNLIT [path]QuipsetName[.TAG] C | R\n"
    "C - Use Ciclic Read Method\n"
    "R - Use Random Read Method\n";
const char kInvalidMethod[] = "\nInvalid Read Option! Only 'C' or 'R' \n\a";
const char kInvalidFile[] = "\nInvalid Quipset!\n\a";
const char kTooBig[] = "\aTagLine to BIG to be supported by Dawnlit!\n\n";
const char kOldLog[] = "old log";
// Without a screen, the tagline shown is told on standard output.
const char kToldFirst[] = "a tagline\n-- Joe\n";

std::string with_byte(std::string file, std::size_t offset, char byte) {
  file[offset] = byte;
  return file;
}

std::string good_file() { return quipset_of("Joe", {{"a tagline"}, {"another"}}); }
std::string one_tagline() { return quipset_of("Joe", {{"a tagline"}}); }

enum class Screen { kUntouched, kBootScreen, kTooBig };

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  std::function<std::string()> quipset;  // Q.TAG's content; none: no such file
  int code;
  bool banner;
  std::string message;
  Screen screen;
  bool log_written;
  bool pointer_written;
  std::string err = "";
};

class DawnlitExitPathTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(DawnlitExitPathTest, OutputScreenFilesAndCode) {
  const ExitCase& c = GetParam();
  TempDir dir;
  if (c.quipset) write_file(dir / "Q.TAG", c.quipset());
  write_file(dir / "BOOT.LOG", kOldLog);

  DawnlitResult result = testsupport::run_dawnlit_program(c.args, dir.path());
  EXPECT_EQ(result.code, c.code);
  EXPECT_EQ(result.err, c.err);

  std::string out = result.out;
  if (c.banner) {
    std::size_t title_end = out.find('\n');
    ASSERT_NE(title_end, std::string::npos) << out;
    EXPECT_TRUE(std::regex_match(out.substr(0, title_end),
                                 std::regex("Dawnlit v1\\.0 .+ [A-Z][a-z]{2} [0-9]{2} [0-9]{4}")))
        << out.substr(0, title_end);
    out = out.substr(title_end + 1);
    EXPECT_EQ(out, kBannerAfterTitle + c.message);
  } else {
    EXPECT_EQ(out, c.message);
  }

  switch (c.screen) {
    case Screen::kUntouched:
      EXPECT_FALSE(result.dump.has_value()) << "the screen was opened";
      break;
    case Screen::kBootScreen:
      ASSERT_TRUE(result.dump.has_value());
      EXPECT_EQ(screen_text(*result.dump, console::Cell(23, 2), 16), "TagLine Number: ");
      break;
    case Screen::kTooBig:
      ASSERT_TRUE(result.dump.has_value());
      EXPECT_EQ(screen_text(*result.dump, console::Cell(21, 4), 8), "  line 9");
      EXPECT_EQ(screen_text(*result.dump, console::Cell(23, 2), 16), std::string(16, ' '));
      break;
  }

  std::string log = read_file(dir / "BOOT.LOG").value_or("");
  if (c.log_written) {
    EXPECT_EQ(log.size(), 16u) << log;
    EXPECT_EQ(log[10], '\xFE');
  } else {
    EXPECT_EQ(log, kOldLog);
  }
  EXPECT_EQ(read_file(dir / "Q.POI").has_value(), c.pointer_written);
}

std::string nine_lines() { return quipset_of("Joe", {numbered_lines(9)}); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, DawnlitExitPathTest,
    ::testing::Values(
        ExitCase{"NoArguments", {}, good_file, 1, true, "", Screen::kUntouched, false, false},
        ExitCase{"Help", {"--help"}, good_file, 0, true, "", Screen::kUntouched, false, false},
        // Beside a method, "--help" is a file name like any other.
        ExitCase{"HelpAsFileName", {"--help", "c"}, good_file, 1, true, "", Screen::kUntouched,
                 false, false,
                 "dawnlit: cannot open --help.TAG: " + std::string(std::strerror(ENOENT)) + "\n"},
        ExitCase{"OneArgument", {"Q"}, good_file, 1, true, "", Screen::kUntouched, false, false},
        ExitCase{"ThreeArguments", {"Q", "c", "c"}, good_file, 1, true, "", Screen::kUntouched,
                 false, false},
        // The method is tested before the file is touched.
        ExitCase{"MethodXWithoutFile", {"Q", "x"}, nullptr, 1, true, kInvalidMethod,
                 Screen::kUntouched, false, false},
        ExitCase{"MethodCR", {"Q", "CR"}, good_file, 1, true, kInvalidMethod, Screen::kUntouched,
                 false, false},
        ExitCase{"MethodCYCLIC", {"Q", "CYCLIC"}, good_file, 1, true, kInvalidMethod,
                 Screen::kUntouched, false, false},
        ExitCase{"EmptyMethod", {"Q", ""}, good_file, 1, true, kInvalidMethod, Screen::kUntouched,
                 false, false},
        ExitCase{"LowerCaseC", {"Q", "c"}, good_file, 0, false, kToldFirst, Screen::kBootScreen,
                 true, true},
        ExitCase{"LowerCaseR", {"Q", "r"}, one_tagline, 0, false, kToldFirst,
                 Screen::kBootScreen, true, false},
        ExitCase{"ExtensionGiven", {"Q.TAG", "C"}, good_file, 0, false, kToldFirst,
                 Screen::kBootScreen, true, true},
        // The banner alone on standard output; the reason on standard error.
        ExitCase{"MissingFile", {"NONE", "c"}, good_file, 1, true, "", Screen::kUntouched, false,
                 false, "dawnlit: cannot open NONE.TAG: " + std::string(std::strerror(ENOENT)) +
                            "\n"},
        ExitCase{"MissingFileWithADot", {"Q.quotes", "c"}, good_file, 1, true, "",
                 Screen::kUntouched, false, false,
                 "dawnlit: cannot open Q.quotes: " + std::string(std::strerror(ENOENT)) + "\n"},
        // A name in other case opens nothing on a file system that tells
        // case apart: the run ends as for any missing file, and a line on
        // standard error names the file meant.
        ExitCase{"NameInOtherCase", {"q.tag", "c"}, good_file, 1, true, "", Screen::kUntouched,
                 false, false,
                 "dawnlit: cannot open q.tag: " + std::string(std::strerror(ENOENT)) +
                     "\ndawnlit: did you mean Q.TAG? (file names tell case apart)\n"},
        ExitCase{"BareNameInOtherCase", {"q", "r"}, good_file, 1, true, "", Screen::kUntouched,
                 false, false,
                 "dawnlit: cannot open q.TAG: " + std::string(std::strerror(ENOENT)) +
                     "\ndawnlit: did you mean Q.TAG? (file names tell case apart)\n"},
        ExitCase{"TenByteFile", {"Q", "c"}, [] { return good_file().substr(0, 10); }, 2, true,
                 kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"FifteenByteFile", {"Q", "c"}, [] { return good_file().substr(0, 15); }, 2, true,
                 kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"SignatureFirstByte", {"Q", "c"}, [] { return with_byte(good_file(), 2, 'q'); },
                 2, true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"SignatureBetaSign", {"Q", "c"}, [] { return with_byte(good_file(), 15, 'B'); },
                 2, true, kInvalidFile, Screen::kUntouched, false, false},
        // Only the signature is checked.
        ExitCase{"WrongHeaderCrc", {"Q", "c"},
                 [] { return with_byte(good_file(), 189, static_cast<char>(good_file()[189] ^ 1)); },
                 0, false, kToldFirst, Screen::kBootScreen, true, true},
        ExitCase{"WrongFormatMark", {"Q", "c"}, [] { return with_byte(good_file(), 191, 0); }, 0,
                 false, kToldFirst, Screen::kBootScreen, true, true},
        ExitCase{"EightLines", {"Q", "c"}, [] { return quipset_of("Joe", {numbered_lines(8)}); },
                 0, false, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n-- Joe\n",
                 Screen::kBootScreen, true, true},
        ExitCase{"NineLines", {"Q", "c"}, nine_lines, 1, false, kTooBig, Screen::kTooBig, true,
                 true},
        ExitCase{"NineLinesRandom", {"Q", "r"}, nine_lines, 1, false, kTooBig, Screen::kTooBig,
                 true, false},
        ExitCase{"EmptyRecord", {"Q", "c"}, [] { return quipset_of("Joe", {{}}); }, 0, false,
                 "-- Joe\n", Screen::kBootScreen, true, true},
        ExitCase{"FortyThousandByteRecord", {"Q", "c"},
                 [] {
                   std::vector<std::string> lines(1000, std::string(36, 'y'));
                   lines[8] = "line 9";
                   return quipset_file(" \xFE Joe", {record_text(lines)});
                 },
                 1, false, kTooBig, Screen::kTooBig, true, true},
        // A damaged file with no taglines at all: nothing can be shown, and
        // the file is refused as one without the signature is, before the
        // screen is drawn.
        ExitCase{"NoTaglines", {"Q", "c"}, [] { return quipset_of("Joe", {}); }, 2, true,
                 kInvalidFile, Screen::kUntouched, false, false},
        // Nor from a file too short to hold the header and the chosen index
        // entry: cut in the count, after it, or in the entry.
        ExitCase{"CutInTheCount", {"Q", "c"}, [] { return good_file().substr(0, 188); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutAfterTheCount", {"Q", "c"}, [] { return good_file().substr(0, 191); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutAfterTheHeader", {"Q", "r"}, [] { return good_file().substr(0, 192); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutInTheFirstEntry", {"Q", "c"}, [] { return good_file().substr(0, 199); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        // Nor from one cut after the chosen entry: in the rest of the index,
        // right after it, or in the chosen record (tagline 0, bytes 208 to
        // 221).
        ExitCase{"CutAfterTheFirstEntry", {"Q", "c"}, [] { return good_file().substr(0, 200); },
                 2, true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutInTheIndex", {"Q", "c"}, [] { return good_file().substr(0, 207); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutAfterTheIndex", {"Q", "c"}, [] { return good_file().substr(0, 208); }, 2,
                 true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutInTheChosenRecord", {"Q", "c"}, [] { return good_file().substr(0, 215); },
                 2, true, kInvalidFile, Screen::kUntouched, false, false},
        ExitCase{"CutBeforeTheChosenRecordsLastByte", {"Q", "c"},
                 [] { return good_file().substr(0, 221); }, 2, true, kInvalidFile,
                 Screen::kUntouched, false, false},
        // Every record is judged before the screen is drawn, so a random run
        // is refused the same way whichever tagline it would draw: here the
        // first is whole and the second cut.
        ExitCase{"RandomCutInTheLastRecord", {"Q", "r"}, [] { return good_file().substr(0, 225); },
                 2, true, kInvalidFile, Screen::kUntouched, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(DawnlitRunTest, DirectoryIsNoQuipsetFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Q.TAG");
  DawnlitResult result = testsupport::run_dawnlit_program({"Q", "c"}, dir.path());
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "dawnlit: cannot open Q.TAG: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_FALSE(result.dump.has_value());
}

TEST(DawnlitRunTest, ANameWithADotThatLacksItsTagIsPointedOut) {
  // "my.quotes" has an extension, so it is opened as given.
  TempDir dir;
  write_file(dir / "my.quotes.TAG", good_file());
  DawnlitResult result = testsupport::run_dawnlit_program({"my.quotes", "c"}, dir.path());
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "dawnlit: cannot open my.quotes: " + std::string(std::strerror(ENOENT)) +
                            " (there is my.quotes.TAG)\n");
  EXPECT_FALSE(result.dump.has_value());
}

// A pointer file that is the Quipset file itself, by its own name, a hard
// link or a symlink: the cyclic method would replace the collection with
// five digits. It refuses before drawing; the random method never uses the
// pointer file and runs.
TEST(DawnlitRunTest, ThePointerFileIsNeverTheQuipsetFile) {
  struct Case {
    const char* what;
    const char* argument;
    const char* quipset;                             // the name the collection is stored under
    void (*link)(const std::filesystem::path& dir);  // makes the pointer file's name
    const char* message;
  };
  const Case cases[] = {
      {"named .POI", "FOO.POI", "FOO.POI", nullptr,
       "dawnlit: the pointer file FOO.POI is the Quipset file FOO.POI itself; "
       "the cyclic method would overwrite it\n"},
      {"named .poi", "foo.poi", "foo.poi",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_symlink("foo.poi", dir / "foo.POI");
       },
       "dawnlit: the pointer file foo.POI is the Quipset file foo.poi itself; "
       "the cyclic method would overwrite it\n"},
      {"hard link", "FOO", "FOO.TAG",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_hard_link(dir / "FOO.TAG", dir / "FOO.POI");
       },
       "dawnlit: the pointer file FOO.POI is the Quipset file FOO.TAG itself; "
       "the cyclic method would overwrite it\n"},
      {"symlink", "FOO.TAG", "FOO.TAG",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_symlink("FOO.TAG", dir / "FOO.POI");
       },
       "dawnlit: the pointer file FOO.POI is the Quipset file FOO.TAG itself; "
       "the cyclic method would overwrite it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / c.quipset, good_file());
    if (c.link) c.link(dir.path());
    write_file(dir / "BOOT.LOG", kOldLog);
    const std::vector<std::string> before = dir.names();

    DawnlitResult cyclic = testsupport::run_dawnlit_program({c.argument, "c"}, dir.path());
    EXPECT_EQ(cyclic.code, 1);
    EXPECT_EQ(cyclic.out, "");
    EXPECT_EQ(cyclic.err, c.message);
    EXPECT_FALSE(cyclic.dump.has_value()) << "the screen was opened";
    EXPECT_EQ(read_file(dir / c.quipset), good_file());
    EXPECT_EQ(read_file(dir / "BOOT.LOG"), kOldLog);
    EXPECT_EQ(dir.names(), before);

    DawnlitResult random = testsupport::run_dawnlit_program({c.argument, "r"}, dir.path());
    EXPECT_EQ(random.code, 0) << random.err;
    EXPECT_EQ(read_file(dir / c.quipset), good_file());
  }
}

// The usage log is never the Quipset file either: a collection stored as
// BOOT.LOG, or reached through a link, another name or another directory,
// would be replaced by a 16-byte log line in either method. It refuses
// before drawing and writes nothing.
TEST(DawnlitRunTest, TheUsageLogIsNeverTheQuipsetFile) {
  using Path = std::filesystem::path;
  struct Case {
    const char* what;
    const char* argument;
    const char* run_in;             // below the directory
    const char* quipset;            // where the collection is stored
    void (*link)(const Path& dir);  // makes the other name
    const char* named;              // the collection as the message names it
  };
  const Case cases[] = {
      {"stored as BOOT.LOG", "BOOT.LOG", "", "BOOT.LOG", nullptr, "BOOT.LOG"},
      {"reached as ./BOOT.LOG", "./BOOT.LOG", "", "BOOT.LOG", nullptr, "./BOOT.LOG"},
      {"symlink to BOOT.LOG", "QUOTES", "", "BOOT.LOG",
       [](const Path& dir) { std::filesystem::create_symlink("BOOT.LOG", dir / "QUOTES.TAG"); },
       "QUOTES.TAG"},
      {"BOOT.LOG a symlink to it", "QUOTES", "", "QUOTES.TAG",
       [](const Path& dir) { std::filesystem::create_symlink("QUOTES.TAG", dir / "BOOT.LOG"); },
       "QUOTES.TAG"},
      {"hard link", "QUOTES", "", "QUOTES.TAG",
       [](const Path& dir) {
         std::filesystem::create_hard_link(dir / "QUOTES.TAG", dir / "BOOT.LOG");
       },
       "QUOTES.TAG"},
      {"through the parent directory", "../sub/BOOT.LOG", "sub", "sub/BOOT.LOG", nullptr,
       "../sub/BOOT.LOG"},
  };
  for (const Case& c : cases) {
    for (const char* method : {"r", "c"}) {
      SCOPED_TRACE(std::string(c.what) + ", method " + method);
      TempDir dir;
      std::filesystem::create_directories(dir / "sub");
      write_file(dir / c.quipset, good_file());
      if (c.link) c.link(dir.path());
      const std::string before = dir.listing() + " / " + testsupport::listing(dir / "sub");

      DawnlitResult result = testsupport::run_dawnlit_program({c.argument, method}, dir / c.run_in);
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, std::string("dawnlit: the usage log BOOT.LOG is the Quipset file ") +
                                c.named + " itself; writing the log would overwrite it\n");
      EXPECT_FALSE(result.dump.has_value()) << "the screen was opened";
      EXPECT_EQ(read_file(dir / c.quipset), good_file());
      EXPECT_EQ(dir.listing() + " / " + testsupport::listing(dir / "sub"), before);
    }
  }
}

// A collection name as long as the file system allows leaves its pointer file
// no room for ".POI": the cyclic method says so before drawing and writes
// nothing, where it would fail at the end of every run; the random method,
// which needs no pointer file, runs.
TEST(DawnlitRunTest, APointerNameTooLongIsRefusedBeforeDrawing) {
  TempDir dir;
  const std::string collection = std::string(253, 'q') + ".T";
  const std::string pointer = std::string(253, 'q') + ".POI";
  write_file(dir / collection, good_file());

  DawnlitResult cyclic = testsupport::run_dawnlit_program({collection, "c"}, dir.path());
  EXPECT_EQ(cyclic.code, 1);
  EXPECT_EQ(cyclic.out, "");
  EXPECT_EQ(cyclic.err, "dawnlit: the pointer file name " + pointer +
                            " is longer than the file system allows; the cyclic method could not "
                            "save it\n");
  EXPECT_FALSE(cyclic.dump.has_value()) << "the screen was opened";
  EXPECT_EQ(dir.names(), std::vector<std::string>{collection});

  DawnlitResult random = testsupport::run_dawnlit_program({collection, "r"}, dir.path());
  EXPECT_EQ(random.code, 0) << random.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BOOT.LOG", collection}));
}

TEST(DawnlitRunTest, VersionAloneIsOneLine) {
  TempDir dir;
  DawnlitResult result = testsupport::run_dawnlit_program({"--version"}, dir.path());
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(
      std::regex_match(result.out, std::regex("dawnlit \\(quipset\\) [0-9]+(\\.[0-9]+)+\n")))
      << result.out;
  EXPECT_FALSE(result.dump.has_value());
  EXPECT_FALSE(read_file(dir / "BOOT.LOG").has_value());
}

TEST(DawnlitRunTest, FileNamedLikeAnOptionIsReachedThroughItsDirectory) {
  TempDir dir;
  write_file(dir / "--help.TAG", good_file());
  EXPECT_EQ(testsupport::run_dawnlit_program({"./--help", "c"}, dir.path()).code, 0);
}

TEST(DawnlitRunTest, StateFilesFollowTheirRules) {
  // The pointer file lies beside the Quipset file; the log stays in the
  // current directory.
  TempDir dir;
  std::filesystem::create_directories(dir / ".tags");
  write_file(dir / ".tags" / "quotes.TAG", numbered_quipset(3));
  for (const char* expected : {"00000", "00001", "00002", "00000"}) {
    DawnlitResult result = testsupport::run_dawnlit_program({".tags/quotes", "C"}, dir.path());
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(read_file(dir / ".tags" / "quotes.POI"), expected);
  }
  EXPECT_TRUE(read_file(dir / "BOOT.LOG").has_value());
  EXPECT_FALSE(read_file(dir / ".POI").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / ".tags" / "BOOT.LOG"));
}

TEST(DawnlitRunTest, TerminationSignalDuringTheWaitWritesNothing) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    write_file(dir / "Q.TAG", good_file());
    write_file(dir / "BOOT.LOG", kOldLog);
    testsupport::DawnlitProgram program({"Q", "c"}, dir.path(), /*input_pipe=*/true);
    // Until the program watches the signal, it would simply be killed by it.
    for (int i = 0; i < 5000 && !program.catches(signal); ++i) ::usleep(1000);
    ASSERT_TRUE(program.catches(signal));
    ::kill(program.pid(), signal);
    DawnlitResult result = program.wait();
    EXPECT_EQ(result.code, 128 + signal);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(dir / "BOOT.LOG"), kOldLog);
    EXPECT_FALSE(read_file(dir / "Q.POI").has_value());
    // Beside the lock file the cyclic method made, empty.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".quipset.lock", "BOOT.LOG", "Q.TAG"}));
  }
}

// A tagline whose bytes would drive a terminal, and code page 437 letters:
// written as text, every byte is its glyph.
std::string telling_file() {
  return quipset_file(" \xFE Jos\x82",
                      {record_text({"Caf\x82 \x1b[2J", "a bell\a"}), record_text({"another"})});
}

bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

// Without a screen to draw (no terminal, QUIPSET_TERMINAL=none, TERM=dumb),
// the tagline goes to standard output once the wait is over, as
// `quipset pick` writes it; the state files and the exit code are those of
// a run on a screen. A terminal as standard input is not waited on, as
// it would give its byte only after Enter and the rest of the line to the
// shell.
TEST(DawnlitRunTest, WithoutAScreenTheTaglineIsPrintedAsPickPrintsIt) {
  TempDir pick_dir;
  write_file(pick_dir / "Q.TAG", telling_file());
  const testsupport::Finished picked = testsupport::run(
      {.args = {testsupport::program_path("quipset").string(), "pick", "Q.TAG", "c"},
       .directory = pick_dir.path()});
  ASSERT_EQ(picked.code, 0) << picked.err;
  EXPECT_EQ(picked.out, "Caf\xC3\xA9 \xE2\x86\x90[2J\na bell\xE2\x80\xA2\n-- Jos\xC3\xA9\n");

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<winsize> terminal;
  };
  const Case cases[] = {
      {"no terminal", {}, std::nullopt},
      {"QUIPSET_TERMINAL=none, no terminal", {{"QUIPSET_TERMINAL", "none"}}, std::nullopt},
      {"QUIPSET_TERMINAL=none on a terminal",
       {{"QUIPSET_TERMINAL", "none"}, {"TERM", "xterm"}},
       winsize{25, 80, 0, 0}},
      {"TERM=dumb on a terminal", {{"TERM", "dumb"}}, winsize{25, 80, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "Q.TAG", telling_file());
    write_file(dir / "BOOT.LOG", kOldLog);
    // Nothing is typed: on a terminal the run must end by itself.
    const testsupport::Finished ran =
        testsupport::run({.args = {testsupport::program_path("dawnlit").string(), "Q", "c"},
                          .directory = dir.path(),
                          .environment = c.environment,
                          .terminal = c.terminal},
                         std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, picked.out);
    EXPECT_EQ(ran.err, "");
    EXPECT_FALSE(has_escape(ran.out));
    EXPECT_FALSE(has_escape(ran.terminal)) << "the screen was drawn";
    EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
    EXPECT_NE(read_file(dir / "BOOT.LOG"), kOldLog);
  }
}

// From a pipe or a file the key is one byte, as ever: the rest is left for
// whoever reads on, so scripts that answer dawnlit keep working.
TEST(DawnlitRunTest, FromAPipeTheKeyIsOneByteAndTheRestStays) {
  TempDir dir;
  write_file(dir / "Q.TAG", good_file());
  const testsupport::Finished ran = testsupport::run(
      {.args = {"/bin/sh", "-c",
                "printf 'xyz' | { '" + testsupport::program_path("dawnlit").string() +
                    "' Q c > told; echo \"exit $?\"; cat; }"},
       .directory = dir.path(),
       .environment = {{"QUIPSET_TERMINAL", "none"}}});
  EXPECT_EQ(ran.out, "exit 0\nyz");
  EXPECT_EQ(read_file(dir / "told"), kToldFirst);
}

// QUIPSET_WAIT=SECONDS: once they have passed, the wait ends as a key
// would end it: exit 0, both state files written, the screen given back.
// Headless from a pipe nobody writes, and on a terminal nobody types on.
TEST(DawnlitRunTest, TheWaitLimitEndsTheWaitAsAKeyWould) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<winsize> terminal;
    std::string out;
  };
  const Case cases[] = {
      {"headless, one second",
       {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_WAIT", "1"}},
       std::nullopt,
       kToldFirst},
      {"headless, no time at all",
       {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_WAIT", "0"}},
       std::nullopt,
       kToldFirst},
      {"on a terminal", {{"TERM", "xterm"}, {"QUIPSET_WAIT", "1"}}, winsize{25, 80, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "Q.TAG", good_file());
    write_file(dir / "BOOT.LOG", kOldLog);
    testsupport::RunningProgram program(
        {.args = {testsupport::program_path("dawnlit").string(), "Q", "c"},
         .directory = dir.path(),
         .environment = c.environment,
         .terminal = c.terminal,
         .input_pipe = !c.terminal});
    // The input pipe stays open and silent until the state files are
    // written: only the limit can end the wait.
    EXPECT_TRUE(program.wait_for_terminal(
        [&](const std::string&) { return read_file(dir / "Q.POI").has_value(); },
        std::chrono::seconds(10)))
        << "the wait did not end";
    const testsupport::Finished ran = program.finish(std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
    EXPECT_NE(read_file(dir / "BOOT.LOG"), kOldLog);
    if (c.terminal) {
      EXPECT_NE(ran.terminal.find("TagLine Number: 0000"), std::string::npos);
      EXPECT_TRUE(ran.terminal.ends_with("\x1b[?1049l")) << "the screen was not given back";
    }
  }
}

// A limit that is no whole number of seconds is refused before anything is
// drawn or written: a boot must never wait on a typo.
TEST(DawnlitRunTest, AWaitLimitThatIsNoNumberIsRefused) {
  TempDir dir;
  write_file(dir / "Q.TAG", good_file());
  write_file(dir / "BOOT.LOG", kOldLog);
  const testsupport::Finished ran =
      testsupport::run({.args = {testsupport::program_path("dawnlit").string(), "Q", "c"},
                        .directory = dir.path(),
                        .environment = {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_WAIT", "1m\x1b"}}});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "dawnlit: QUIPSET_WAIT=1m\\x1B is not a whole number of seconds\n");
  EXPECT_EQ(read_file(dir / "BOOT.LOG"), kOldLog);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BOOT.LOG", "Q.TAG"}));
}

TEST(DawnlitRunTest, KeyFromStandardInputEndsTheWait) {
  TempDir dir;
  write_file(dir / "Q.TAG", good_file());
  testsupport::DawnlitProgram program({"Q", "c"}, dir.path(), /*input_pipe=*/true);
  DawnlitResult result = program.wait();  // end of input counts as the key
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
}

}  // namespace
}  // namespace quipset::bootshow
