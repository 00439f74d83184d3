// The real program, run headless in a temporary directory: every ending of
// a run with its exit code and the message lines a script reads, checked
// against the screen it leaves (QUIPSET_SCREEN_DUMP) and the files it
// leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "converter/credits.h"
#include "converter/testing.h"

namespace quipset::converter {
namespace {

using testing::read_file;
using testing::write_file;

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
  std::string screen;  // the 4000-byte dump
};

std::string program() {
  const char* dir = std::getenv("QUIPSET_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/quillex";
}

// Runs quillex in `dir` with `args`, headless, standard input from
// /dev/null. The dump and the captured output live beside `dir`.
Ran run_program(const testing::TempDir& scratch, const std::filesystem::path& dir,
                const std::vector<std::string>& args) {
  std::string out_path = scratch.file("out"), err_path = scratch.file("err"),
              dump_path = scratch.file("screen.dump");
  std::filesystem::remove(dump_path);
  std::string binary = program();
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("QUIPSET_TERMINAL", "none", 1);
    ::setenv("QUIPSET_SCREEN_DUMP", dump_path.c_str(), 1);
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(122);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Ran ran;
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.out = read_file(out_path);
  ran.err = read_file(err_path);
  ran.screen = read_file(dump_path);
  return ran;
}

// A screen row of the dump, trailing blanks trimmed; by default the inside
// of the message box from where its texts start.
std::string dump_row(const std::string& screen, int row, int first = 6, int last = 74) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += screen[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2)];
  }
  return text.erase(text.find_last_not_of(' ') + 1);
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
       "Invalid number of parameters\n", "a.txt "},
      {"Quipset extension", {{"quotes.tag", "Joe\r\n" + one}}, {"quotes.tag"}, 3,
       "Invalid source file extension name\n", "quotes.tag "},
      {"missing source", {}, {"missing.txt"}, 4,
       "I/O Error #2: File not found\nTrying to find source file\n", ""},
      {"directory as source", {{"lists/a.txt", "x"}}, {"lists"}, 4,
       "I/O Error #5: File access denied\nTrying to find source file\n", "lists "},
      {"empty file", {{"e.txt", ""}}, {"e.txt"}, 6, "Invalid source file. File with 0 bytes.\n",
       "e.txt "},
      {"author line only", {{"a.txt", "Joe\r\n"}}, {"a.txt"}, 6,
       "Invalid source file. No taglines found.\n", "a.txt "},
      {"Ctrl-Z only", {{"a.txt", "\x1A"}}, {"a.txt"}, 6,
       "Invalid source file. No taglines found.\n", "a.txt "},
      {"separator as author", {{"a.txt", "-----\r\n" + one}}, {"a.txt"}, 7,
       "Invalid author's signature\n", "a.txt "},
      {"author of 41", {{"a.txt", std::string(41, 'a') + "\r\n" + one}}, {"a.txt"}, 5,
       "Author's signature too big.\n", "a.txt "},
      {"author of 40", {{"a.txt", std::string(40, 'a') + "\r\n" + one}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt "},
      {"line of 70", {{"a.txt", "Joe\r\n-----\r\n" + std::string(70, 'x') + "\r\n"}}, {"a.txt"}, 0,
       kPosted, "a.TAG a.txt "},
      {"line of 71", {{"a.txt", "Joe\r\n-----\r\n" + std::string(71, 'x') + "\r\n"}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt "},
      {"71 before the first separator",
       {{"a.txt", "Joe\r\n" + std::string(71, 'x') + "\r\n" + one}}, {"a.txt"}, 5,
       "Tagline too big.\n", "a.txt "},
      {"separator with text", {{"a.txt", "Joe\r\n----- more\r\nabc\r\n"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt "},
      {"two separators in a row", {{"a.txt", "Joe\r\n-----\r\n" + one}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt "},
      {"ends with a separator", {{"a.txt", "Joe\r\n" + one + "-----\r\n"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt "},
      {"lines before the first separator", {{"a.txt", "Joe\r\nintro\r\n" + one}}, {"a.txt"}, 0,
       kPosted, "a.TAG a.txt "},
      {"LF only", {{"a.txt", "Joe\n-----\nabc\n"}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt "},
      {"CR only", {{"a.txt", "Joe\r-----\rabc\r"}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt "},
      {"Ctrl-Z in the middle", {{"a.txt", "Joe\r\n" + one + "\x1A" + std::string(80, 'z')}},
       {"a.txt"}, 0, kPosted, "a.TAG a.txt "},
      {"no final line end", {{"a.txt", "Joe\r\n-----\r\nabc"}}, {"a.txt"}, 0, kPosted,
       "a.TAG a.txt "},
      {"no author signature", {{"a.txt", "NONE\r\n" + one}}, {"a.txt"}, 0,
       "File was Quillexed successfully in N.N seconds.\n", "a.TAG a.txt "},
      {"source in another directory", {{"lists/quotes.txt", "Joe\r\n" + one}},
       {"lists/quotes.txt"}, 0, kPosted, "lists quotes.TAG "},
      {"65535 taglines", {{"a.txt", taglines(65535)}}, {"a.txt"}, 0, kPosted, "a.TAG a.txt "},
      {"65536 taglines", {{"a.txt", taglines(65536)}}, {"a.txt"}, 6,
       "Invalid source file. Too many taglines.\n", "a.txt "},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir scratch;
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
    std::string listing;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) listing += name + " ";
    EXPECT_EQ(listing, c.listing);

    // The plain lines are the message box of the last screen.
    ASSERT_EQ(ran.screen.size(), 4000u);
    if (c.code == 1) {
      EXPECT_EQ(dump_row(ran.screen, 18, 7, 73), "Usage: QUILLEX filename.ext");
      continue;
    }
    std::string shown;
    for (int row : {19, 20}) {
      std::string line = dump_row(ran.screen, row);
      if (!line.empty()) shown += line + "\n";
    }
    EXPECT_EQ(without_seconds(shown), c.message);
  }
}

TEST(Quillex, HelpAndVersionAloneSucceedOnStandardOutput) {
  testing::TempDir scratch;
  std::filesystem::path work = scratch.path() / "work";
  std::filesystem::create_directory(work);

  Ran help = run_program(scratch, work, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, kAbout);
  EXPECT_EQ(help.err, "");
  ASSERT_EQ(help.screen.size(), 4000u);
  EXPECT_EQ(dump_row(help.screen, 18, 7, 73), "Usage: QUILLEX filename.ext");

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

TEST(Quillex, PermissionsAreReportedAsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the superuser";
  testing::TempDir scratch;
  std::filesystem::path work = scratch.path() / "work";
  std::filesystem::create_directory(work);
  write_file((work / "a.txt").string(), "Joe\r\n-----\r\nabc\r\n");
  ::chmod((work / "a.txt").c_str(), 0);
  Ran unreadable = run_program(scratch, work, {"a.txt"});
  EXPECT_EQ(unreadable.code, 4);
  EXPECT_EQ(unreadable.err, "I/O Error #5: File access denied\nTrying to open source file\n");

  ::chmod((work / "a.txt").c_str(), 0644);
  ::chmod(work.c_str(), 0555);
  Ran read_only = run_program(scratch, work, {"a.txt"});
  ::chmod(work.c_str(), 0755);
  EXPECT_EQ(read_only.code, 4);
  EXPECT_EQ(read_only.err, "I/O Error #5: File access denied\nTrying to open destination file\n");
}

}  // namespace
}  // namespace quipset::converter
