// The converter run in process, on a headless PC and through the file
// layer, so every file operation can be made to fail.
#include "converter/run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <sstream>

#include "converter/credits.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "platform/signals.h"
#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/fault_loop.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/naming_file_system.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_unnamed_files.h"

namespace quipset::converter {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::read_file;
using testsupport::screen_text;
using testsupport::without_trailing_blanks;
using testsupport::write_file;

using Outcome = testsupport::QuillexRun;

// Runs in a temporary directory that is also the current directory, as the
// destination lands there.
class RunTest : public ::testing::Test {
 protected:
  Outcome run(std::vector<std::string> args, platform::FileSystem& files) {
    testsupport::FixedClock clock({2024, 5, 17, 9, 30, 0, 0}, 1'715'938'200);
    return testsupport::run_quillex_in_process(args, files, clock);
  }
  Outcome run(std::vector<std::string> args) {
    return run(std::move(args), platform::posix_file_system());
  }

  testsupport::TempDir dir_;
  testsupport::InDirectory in_dir_{dir_.path()};
};

// The 128-byte banner block as the format lays it out.
std::string expected_banner() {
  std::string banner = "\r\n" + std::string(format::kSignature) + "\r\n\r\n" +
                       std::string(kNoticeLine) + "\r\n" + std::string(kAddressLine) +
                       "\r\n\a\a\x1A";
  banner.resize(127, ' ');
  return banner + '\x03';
}

std::uint16_t crc_of(std::string_view bytes) {
  return format::crc16({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Checks a whole Quipset file with the outside reader (every rule of the
// layout, the CRCs, nothing after the last record) and against its banner,
// its author signature and its records (each with its mark).
void expect_quipset(const std::string& file, std::string_view signature,
                    const std::vector<std::string>& records) {
  const testsupport::CheckedFile checked = testsupport::check_quipset(testsupport::bytes_of(file));
  ASSERT_TRUE(checked.collection) << checked.fault;
  EXPECT_EQ(file.substr(0, 128), expected_banner());
  std::string author = std::string(signature);
  author.resize(43, ' ');
  EXPECT_EQ(checked.collection->author_field, author);
  std::vector<std::string> stored;
  for (const std::vector<std::string>& lines : checked.collection->taglines) {
    stored.push_back('\x02' + testsupport::record_text(lines));
  }
  EXPECT_EQ(stored, records);
}

TEST_F(RunTest, OneTaglineOfOneLineGivesThe208ByteFile) {
  write_file("joe.txt", "Joe\r\n-----\r\nabc\r\n");
  Outcome outcome = run({"joe.txt"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  std::string file = read_file("joe.TAG").value();
  std::string expected = expected_banner() + std::string(" \xFE Joe") + std::string(37, ' ') +
                         std::string(16, ' ') + std::string("\x01\x00", 2) + "cc\x03" +
                         std::string("\xC8\x00\x00\x00\x07\x00\x66\x24", 8) + "\x02  abc\r\n";
  std::uint16_t crc = crc_of(std::string_view(expected).substr(0, 189));
  expected[189] = static_cast<char>(crc & 0xFF);
  expected[190] = static_cast<char>(crc >> 8);
  ASSERT_EQ(expected.size(), 208u);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(crc_of("\x02  abc\r\n"), 0x2466);

  // Each field of both panels: its first cell and what its 12 cells show.
  const std::pair<console::Position, std::string> fields[] = {
      {console::Position(23, 7), "joe.txt\xFA\xFA\xFA\xFA\xFA"},
      {console::Position(23, 8), "17" + std::string(10, '\xFA')},
      {console::Position(23, 10), "17" + std::string(10, '\xFA')},
      {console::Position(23, 11), "3" + std::string(11, '\xFA')},
      {console::Position(23, 12), "1" + std::string(11, '\xFA')},
      {console::Position(61, 7), "joe.TAG\xFA\xFA\xFA\xFA\xFA"},
      {console::Position(61, 10), "208" + std::string(9, '\xFA')},
      {console::Position(61, 12), "1" + std::string(11, '\xFA')},
  };
  for (const auto& [at, shown] : fields) {
    EXPECT_EQ(screen_text(outcome.screen, at, 12), shown) << at.column << "," << at.row;
  }
  EXPECT_EQ(screen_text(outcome.screen, console::Position(6, 14), 30),
            "Done 100%\xDE" + std::string(19, '\xDB') + "\xDD");
  EXPECT_EQ(screen_text(outcome.screen, console::Position(44, 14), 30),
            "Done 100%\xDE" + std::string(19, '\xDB') + "\xDD");
  EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 19), 69)),
            "Author signature posted.");
  EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 20), 69)),
            "File was Quillexed successfully in 0.0 seconds.");
  EXPECT_EQ(outcome.out,
            "Author signature posted.\nFile was Quillexed successfully in 0.0 seconds.\n");
  EXPECT_EQ(outcome.err, "");
}

TEST_F(RunTest, SourcesBecomeTheirRecords) {
  const std::string x70(70, 'x');
  const std::string a40(40, 'a');
  struct Case {
    const char* what;
    std::string source;
    std::string signature;
    std::vector<std::string> records;
  };
  // clang-format off
  const Case cases[] = {
      {"two taglines", "Joe\r\n-----\r\nabc\r\ndef\r\n-----\r\n" + x70 + "\r\n", " \xFE Joe",
       {"\x02  abc\r\n  def\r\n", "\x02  " + x70 + "\r\n"}},
      {"two separators in a row", "Joe\r\n-----\r\n-----\r\nb\r\n", " \xFE Joe",
       {"\x02", "\x02  b\r\n"}},
      // The read at the end of the file yields one empty line.
      {"ends with a separator", "Joe\r\n-----\r\na\r\n-----\r\n", " \xFE Joe",
       {"\x02  a\r\n", "\x02  \r\n"}},
      {"separator with text", "Joe\r\n----- one ------\r\na\r\n" + std::string(40, '-') + "\r\nb\r\n",
       " \xFE Joe", {"\x02  a\r\n", "\x02  b\r\n"}},
      {"lines before the first separator", "Joe\r\nnot stored\r\n\r\n-----\r\na\r\n", " \xFE Joe",
       {"\x02  a\r\n"}},
      {"LF only", "Joe\n-----\nabc\ndef\n-----\nx\n", " \xFE Joe",
       {"\x02  abc\r\n  def\r\n", "\x02  x\r\n"}},
      {"CR only", "Joe\r-----\rabc\rdef\r-----\rx\r", " \xFE Joe",
       {"\x02  abc\r\n  def\r\n", "\x02  x\r\n"}},
      {"Ctrl-Z in the middle", "Joe\r\n-----\r\na\r\n\x1A-----\r\nb\r\n", " \xFE Joe", {"\x02  a\r\n"}},
      {"no final line end", "Joe\r\n-----\r\nabc", " \xFE Joe", {"\x02  abc\r\n"}},
      {"empty lines are stored", "Joe\r\n-----\r\n\r\nabc\r\n\r\n", " \xFE Joe",
       {"\x02  \r\n  abc\r\n  \r\n"}},
      // The signature is cut to 40 bytes, the author line to 37 of them.
      {"author of 40", a40 + "\r\n-----\r\na\r\n", " \xFE " + std::string(37, 'a'), {"\x02  a\r\n"}},
      {"no author", "NONE\r\n-----\r\na\r\n", " \xFE NONE", {"\x02  a\r\n"}},
      {"empty author", "\r\n-----\r\na\r\n", " \xFE ", {"\x02  a\r\n"}},
      // An author line that starts with dashes is not the first separator:
      // no tagline shifts and none is lost.
      {"dashed author", "------ Joe ------\r\n-----\r\na\r\n-----\r\nb\r\n",
       " \xFE ------ Joe ------", {"\x02  a\r\n", "\x02  b\r\n"}},
      {"author of six dashes", "------\r\n-----\r\na\r\n", " \xFE ------", {"\x02  a\r\n"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("source.txt", c.source);
    Outcome outcome = run({"source.txt"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    expect_quipset(read_file("source.TAG").value(), c.signature, c.records);
    EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 19), 69)),
              c.signature == " \xFE NONE" ? "" : "Author signature posted.");
  }
}

TEST_F(RunTest, ATaglineUpTo65535StoredBytesFitsAndOneMoreIsRejectedBeforeAnyFile) {
  // 885 lines of 70 store 65490 bytes; a last line of 41 makes 65535.
  std::string lines;
  for (int i = 0; i < 885; ++i) lines += std::string(70, 'x') + "\r\n";
  write_file("big.txt", "Joe\r\n-----\r\n" + lines + std::string(41, 'y') + "\r\n");
  Outcome fits = run({"big.txt"});
  ASSERT_EQ(fits.code, 0) << fits.err;
  std::string file = read_file("big.TAG").value();
  EXPECT_EQ(format::load_u16(reinterpret_cast<const std::uint8_t*>(&file[196])), 65535);
  EXPECT_EQ(file.size(), 200u + 1 + 65535);

  write_file("bigger.txt",
             "Joe\r\n-----\r\na\r\n-----\r\n" + lines + std::string(42, 'y') + "\r\n");
  Outcome rejected = run({"bigger.txt"});
  EXPECT_EQ(rejected.code, 5);
  EXPECT_EQ(without_trailing_blanks(screen_text(rejected.screen, console::Position(6, 20), 69)),
            "Tagline too big.");
  EXPECT_EQ(dir_.listing(), ".quipset.lock " + std::string("big.TAG big.txt bigger.txt"));
}

// The scan reads many lines at a time where it can; a refused line still
// leaves the source panel showing the lines before it, each counted, in a
// source of LF, CR and CR LF line ends, and the totals of one it takes
// whole are those of its lines.
TEST_F(RunTest, TheSourceCountersShowEveryLineBeforeARefusedOne) {
  std::string lines;
  std::uint64_t bytes = 5 + 7;
  const char* const endings[] = {"\r\n", "\n", "\r"};
  for (int i = 0; i < 3000; ++i) {
    const std::string line = i % 7 == 0 ? "-----" : std::string(i % 71, 'x');
    lines += line + endings[i % 3];
    bytes += line.size() + (i % 3 == 1 ? 1 : 2);
  }
  const std::uint64_t taglines = 1 + 3000 / 7 + 1;
  write_file("fits.txt", "Joe\r\n-----\r\n" + lines + "\r\n");
  Outcome fits = run({"fits.txt"});
  ASSERT_EQ(fits.code, 0) << fits.err;
  EXPECT_THAT(screen_text(fits.screen, console::Position(23, 10), 12),
              StartsWith(std::to_string(bytes + 2) + "\xFA"));
  EXPECT_THAT(screen_text(fits.screen, console::Position(23, 11), 12),
              StartsWith(std::to_string(2 + 3000 + 1) + "\xFA"));
  EXPECT_THAT(screen_text(fits.screen, console::Position(23, 12), 12),
              StartsWith(std::to_string(taglines) + "\xFA"));

  write_file("refused.txt", "Joe\r\n-----\r\n" + lines + std::string(71, 'y') + "\r\nmore\r\n");
  Outcome refused = run({"refused.txt"});
  EXPECT_EQ(refused.code, 5);
  EXPECT_THAT(screen_text(refused.screen, console::Position(23, 10), 12),
              StartsWith(std::to_string(bytes) + "\xFA"));
  EXPECT_THAT(screen_text(refused.screen, console::Position(23, 11), 12),
              StartsWith(std::to_string(2 + 3000) + "\xFA"));
  EXPECT_THAT(screen_text(refused.screen, console::Position(23, 12), 12),
              StartsWith(std::to_string(taglines) + "\xFA"));
}

TEST_F(RunTest, PercentagesPastOneHundredCapTheBar) {
  struct Case {
    std::string source;
    const char* bytes_read;
    const char* percent_and_bar;
  };
  // 198 bytes without a final line end count 200: 101 %.
  std::string long_lines = std::string(68, 'x') + "\r\n" + std::string(68, 'x') + "\r\n";
  const Case cases[] = {
      {"Joe\r\n-----\r\n" + long_lines + std::string(46, 'z'), "200", "101%"},
      {"Joe\r\n-----\r\nabc", "17", "113%"},
      // A trailing Ctrl-Z after the last CR LF: exactly the size, 100 %.
      {"Joe\r\n-----\r\nabc\r\n\x1A", "18", "100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent_and_bar);
    write_file("p.txt", c.source);
    Outcome outcome = run({"p.txt"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_THAT(screen_text(outcome.screen, console::Position(23, 10), 12),
                StartsWith(std::string(c.bytes_read) + "\xFA"));
    EXPECT_EQ(screen_text(outcome.screen, console::Position(6, 14), 30),
              "Done " + std::string(c.percent_and_bar) + "\xDE" + std::string(19, '\xDB') + "\xDD");
  }
}

constexpr const char* kTwoTaglines = "Joe\r\n-----\r\na\r\n-----\r\nb\r\n";
// A collection an earlier source made: its one tagline is in kTwoTaglines,
// so a run that replaces it keeps nothing of it.
const std::string kOldDestination = testsupport::quipset_of("Joe", {{"a"}});

// Whether the n-th of `operations` (from 1) is one of the collection lock's:
// those on its file, the pointer file's it settles, and the look at the
// collection just before (the lock file must not be it). A run that cannot
// take the lock goes on without it, as it did before there was one.
bool of_the_lock(const std::vector<std::string>& operations, std::size_t n) {
  const std::string& operation = operations[n - 1];
  if (operation.ends_with(" .quipset.lock") || operation.ends_with(".POI")) return true;
  return n < operations.size() && operations[n] == "stat .quipset.lock";
}

// Every file operation of a run, made to fail once and from then on: the run
// ends with code 4 and the message of the failing step (or, where the
// operation is not needed for the result, succeeds), no temporary file is
// left, and an existing destination keeps its bytes.
TEST_F(RunTest, AFailingFileOperationLeavesTheDestinationAsItWas) {
  write_file("two.txt", kTwoTaglines);
  ASSERT_EQ(run({"two.txt"}).code, 0);
  const std::string good = read_file("two.TAG").value();

  testsupport::NamingFileSystem recording(platform::posix_file_system());
  testsupport::FaultPlan counting;
  testsupport::FaultInjectingFileSystem files(recording, counting);
  write_file("two.TAG", kOldDestination);
  ASSERT_EQ(run({"two.txt"}, files).code, 0);
  const std::vector<std::string> operations = recording.log;
  ASSERT_GT(operations.size(), 10u);

  const std::set<std::string> reading = {"Trying to find source file", "Trying to open source file",
                                         "Trying to read source file",
                                         "Trying to close source file"};
  std::set<std::string> steps_seen;
  for (bool persistent : {false, true}) {
    const long points =
        testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
          const std::size_t n = static_cast<std::size_t>(plan.fail_at());
          write_file("two.TAG", kOldDestination);
          ::chmod("two.TAG", 0640);
          files.fail(plan, EIO);
          Outcome outcome = run({"two.txt"}, files);
          if (!plan.fired()) {
            // Past the clean run's last operation: a clean run.
            EXPECT_EQ(outcome.code, 0);
            return;
          }
          ASSERT_LE(n, operations.size()) << "beyond the clean run's operations";
          SCOPED_TRACE(operations[n - 1] + " (operation " + std::to_string(n) +
                       (persistent ? ", from then on)" : ", once)"));
          EXPECT_EQ(dir_.listing(), ".quipset.lock " + std::string("two.TAG two.txt"));
          // The old file's close once it is read loses nothing, nor does
          // the lock's: the run goes on as a clean run.
          const bool unneeded = (of_the_lock(operations, n) && !persistent) ||
                                operations[n - 1] == "close .quipset.lock" ||
                                (operations[n - 1] == "close two.TAG" && !persistent);
          if (unneeded) {
            EXPECT_EQ(outcome.code, 0) << outcome.err;
            EXPECT_EQ(read_file("two.TAG").value(), good);
            return;
          }
          // Every fault fails the run, the look at the replaced file's mode
          // included: a run that went on would lose that mode. Only the
          // directory's sync comes once the new file is in place.
          ASSERT_EQ(outcome.code, 4);
          EXPECT_EQ(read_file("two.TAG").value(),
                    operations[n - 1].starts_with("sync_directory ") ? good : kOldDestination);
          std::string step =
              without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 20), 69));
          steps_seen.insert(step);
          EXPECT_EQ(
              without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 19), 69)),
              reading.count(step) ? "I/O Error #100: Disk read error"
                                  : "I/O Error #101: Disk write error");
          EXPECT_EQ(outcome.err, without_trailing_blanks(
                                     screen_text(outcome.screen, console::Position(6, 19), 69)) +
                                     "\n" + step + "\n");
          EXPECT_EQ(outcome.out, "");
        });
    // Every operation of the clean run failed a run, and no more.
    EXPECT_EQ(static_cast<std::size_t>(points), operations.size());
  }
  EXPECT_THAT(steps_seen, ::testing::ElementsAre(
                              "Trying to close destination file", "Trying to close source file",
                              "Trying to find source file", "Trying to open destination file",
                              "Trying to open source file", "Trying to read source file",
                              "Trying to seek destination file pointer",
                              "Trying to write to destination file"));
}

TEST_F(RunTest, TheReplacedFileKeepsItsPermissionBits) {
  write_file("two.txt", kTwoTaglines);
  write_file("two.TAG", kOldDestination);
  ASSERT_EQ(::chmod("two.TAG", 0604), 0);
  ASSERT_EQ(run({"two.txt"}).code, 0);
  struct stat st;
  ASSERT_EQ(::stat("two.TAG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_NE(read_file("two.TAG").value(), kOldDestination);
}

TEST_F(RunTest, ASignalEndsTheRunWithoutTouchingTheDestination) {
  platform::watch_termination_signals();
  // The first open is the scan's, the second the writer's of the source,
  // made once the temporary file exists.
  for (int open : {1, 2}) {
    SCOPED_TRACE(open);
    write_file("two.txt", kTwoTaglines);
    write_file("two.TAG", kOldDestination);
    testsupport::NamingFileSystem files(platform::posix_file_system());
    int opens = 0;
    files.before = [&](const std::string& name) {
      if (name == "open_read two.txt" && ++opens == open) ::raise(SIGTERM);
    };
    Outcome outcome = run({"two.txt"}, files);
    platform::clear_termination_signal();
    EXPECT_EQ(outcome.code, 128 + SIGTERM);
    EXPECT_EQ(read_file("two.TAG").value(), kOldDestination);
    // The lock is taken once the source is found sound.
    EXPECT_EQ(dir_.listing(), std::string(open == 1 ? "" : ".quipset.lock ") + "two.TAG two.txt");
    EXPECT_EQ(std::count_if(files.log.begin(), files.log.end(),
                            [](const std::string& name) {
                              return name == "create_new (temporary)" ||
                                     name.starts_with("create_unnamed ");
                            }),
              open == 1 ? 0 : 1);
  }
}

// Sends `number` to this process from a child, as kill(1) from elsewhere
// does; by the time the child is reaped the handler has run.
void send_from_another_process(int number) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::kill(parent, number);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  // The handler interrupts the wait (no SA_RESTART).
  pid_t reaped;
  while ((reaped = ::waitpid(child, nullptr, 0)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(reaped, child);
}

// Where the file system has no unnamed files the new file has a name from
// the start: any signal that would end the process, SIGXFSZ and SIGPIPE
// sent from elsewhere included, ends the run as SIGTERM does, with the
// temporary file removed and the old destination as it was.
TEST_F(RunTest, EverySignalThatWouldEndTheProcessRemovesTheNamedTemporaryFile) {
  platform::watch_termination_signals();
  // clang-format off
  const std::pair<const char*, int> signals[] = {
      {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
      {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ}, {"SIGPIPE", SIGPIPE}, {"SIGIO", SIGIO},
      {"SIGPWR", SIGPWR}, {"SIGSYS", SIGSYS}, {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX}};
  // clang-format on
  for (const auto& [name, signal_number] : signals) {
    SCOPED_TRACE(name);
    // A named copy: a lambda may not capture a structured binding in clang 14.
    const int number = signal_number;
    write_file("two.txt", kTwoTaglines);
    write_file("two.TAG", kOldDestination);
    testsupport::WithoutUnnamedFiles named_only;
    testsupport::NamingFileSystem files(named_only);
    bool sent = false;
    files.before = [&](const std::string& operation) {
      if (operation == "write (new)" && !sent) {
        sent = true;
        send_from_another_process(number);
      }
    };
    Outcome outcome = run({"two.txt"}, files);
    platform::clear_termination_signal();
    EXPECT_TRUE(sent);
    EXPECT_EQ(outcome.code, 128 + number);
    EXPECT_EQ(std::count_if(files.log.begin(), files.log.end(),
                            [](const std::string& operation) {
                              return operation == "create_new (temporary)";
                            }),
              1);
    EXPECT_EQ(read_file("two.TAG").value(), kOldDestination);
    EXPECT_EQ(dir_.listing(), ".quipset.lock " + std::string("two.TAG two.txt"));
  }
}

// A signal that comes while the new file is synced still leaves the old
// destination, checked right before the rename; one that comes once the
// rename is under way is too late: the run is done, and a success.
TEST_F(RunTest, ASignalUpToTheRenameKeepsTheOldDestinationAndAfterItIsTooLate) {
  platform::watch_termination_signals();
  write_file("two.txt", kTwoTaglines);
  ASSERT_EQ(run({"two.txt"}).code, 0);
  const std::string good = read_file("two.TAG").value();
  struct Case {
    const char* operation;
    int code;
    bool replaced;
  };
  for (const Case& c :
       {Case{"sync (new)", 128 + SIGTERM, false}, Case{"rename (temporary) to two.TAG", 0, true},
        Case{"sync_directory .", 0, true}}) {
    SCOPED_TRACE(c.operation);
    write_file("two.TAG", kOldDestination);
    testsupport::NamingFileSystem files(platform::posix_file_system());
    bool raised = false;
    files.before = [&](const std::string& name) {
      if (name == c.operation) {
        raised = true;
        ::raise(SIGTERM);
      }
    };
    Outcome outcome = run({"two.txt"}, files);
    platform::clear_termination_signal();
    EXPECT_TRUE(raised);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(read_file("two.TAG").value(), c.replaced ? good : kOldDestination);
    EXPECT_EQ(dir_.listing(), ".quipset.lock " + std::string("two.TAG two.txt"));
  }
}

// The writer reads the source again and must not trust it to be what the
// scan saw: a source rewritten between the passes ends the run as a read
// error, and the destination stays as it was.
TEST_F(RunTest, ASourceChangedBetweenThePassesIsAReadError) {
  std::string half;
  for (int i = 0; i < 500; ++i) half += std::string(70, 'x') + "\r\n";
  struct Case {
    const char* what;
    std::string scanned;
    std::string written;
  };
  // clang-format off
  const Case cases[] = {
      {"size changed", "A\r\n-----\r\na\r\n", "A\r\n-----\r\nab\r\n"},
      {"line over 70", "A\r\n-----\r\n" + std::string(35, 'x') + "\r\n" + std::string(34, 'y') + "\r\n",
       "A\r\n-----\r\n" + std::string(71, 'x') + "\r\n"},
      {"fewer separators", "A\r\n-----\r\na\r\n-----\r\nb\r\n", "A\r\n-----\r\na\r\nxxxxx\r\nb\r\n"},
      {"more separators", "A\r\n-----\r\na\r\nbbbbb\r\n", "A\r\n-----\r\na\r\n-----\r\n"},
      {"no separator", "A\r\n-----\r\na\r\n", "A\r\nxxxxx\r\na\r\n"},
      {"record over 65535", "A\r\n-----\r\n" + half + "-----\r\n" + half,
       "A\r\n-----\r\n" + half + "xxxxx\r\n" + half},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.what == std::string("size changed"), c.scanned.size() != c.written.size());
    write_file("s.txt", c.scanned);
    write_file("s.TAG", kOldDestination);
    testsupport::NamingFileSystem files(platform::posix_file_system());
    int opens = 0;
    files.before = [&](const std::string& name) {
      if (name.starts_with("open_read ") && ++opens == 2) write_file("s.txt", c.written);
    };
    Outcome outcome = run({"s.txt"}, files);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 19), 69)),
              "I/O Error #100: Disk read error");
    EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(6, 20), 69)),
              "Trying to read source file");
    EXPECT_EQ(read_file("s.TAG"), kOldDestination);
    EXPECT_EQ(dir_.listing(), ".quipset.lock " + std::string("s.TAG s.txt"));
  }
}

// A name goes into its 12-cell field glyph by glyph, cut at 12 characters;
// the files are always the names as given.
TEST_F(RunTest, NamesAreShownAsGlyphsInTheirFieldsOnTheScreenOnly) {
  struct Case {
    const char* what;
    std::string source;        // the file name, as bytes
    std::string source_field;  // what its field shows, code page 437
    std::string destination;   // the file written
    std::string destination_field;
  };
  const std::string dots(12, '\xFA');
  auto field = [&](std::string shown) { return "[" + shown + dots.substr(shown.size()) + "]"; };
  const Case cases[] = {
      {"long", "a_rather_long_name.txt", field("a_rather_lon"), "a_rather_long_name.TAG",
       field("a_rather_lon")},
      // Line ends and bells are glyphs, not moves: the frame and the
      // fields after stay as they are.
      {"line feed", "q\nZ.txt", field("q\nZ.txt"), "q\nZ.TAG", field("q\nZ.TAG")},
      {"carriage return", "ab\rXY.txt", field("ab\rXY.txt"), "ab\rXY.TAG", field("ab\rXY.TAG")},
      {"bell", "a\ab.txt", field("a\ab.txt"), "a\ab.TAG", field("a\ab.TAG")},
      // UTF-8: a glyph a character, '?' without one, cut at 12 characters.
      {"accent", "caf\xC3\xA9.txt", field("caf\x82.txt"), "caf\xC3\xA9.TAG", field("caf\x82.TAG")},
      {"no glyph", "\xE6\x97\xA5.txt", field("?.txt"), "\xE6\x97\xA5.TAG", field("?.TAG")},
      {"long accents",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt",
       field("\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82.t"),
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.TAG",
       field("\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82.T")},
      // Not UTF-8: a glyph a byte, as ever.
      {"latin-1", "caf\xE9.txt", field("caf\xE9.txt"), "caf\xE9.TAG", field("caf\xE9.TAG")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c.source, "Joe\r\n-----\r\na\r\n");
    Outcome outcome = run({c.source});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    // The whole row: both panels' frames and labels around the two fields.
    const std::string label = " Filename" + std::string(8, ' ');
    EXPECT_EQ(screen_text(outcome.screen, console::Position(1, 7), 80),
              " \xB1\xB1\xB3" + label + c.source_field + " \xB3\xB0\xB0\xB1\xB1\xB3" + label +
                  c.destination_field + " \xB3\xB0\xB0\xB1\xB1 ");
    EXPECT_EQ(screen_text(outcome.screen, console::Position(22, 8), 14), field("15"));
    EXPECT_EQ(read_file(c.destination).value().size(), 192u + 8 + 6);
    ::unlink(c.source.c_str());
    ::unlink(c.destination.c_str());
  }
}

TEST_F(RunTest, AboutScreenWithNoArgument) {
  Outcome outcome = run({});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(screen_text(outcome.screen, console::Position(3, 2), 14), std::string(kTitle));
  EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(7, 11), 67)),
            "Quillex is a utility program that allows you to convert ASCII text");
  EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(7, 13), 67)),
            "into Vornick special tag file format.");
  EXPECT_EQ(without_trailing_blanks(screen_text(outcome.screen, console::Position(7, 18), 67)),
            "Usage: QUILLEX filename.ext");
  EXPECT_EQ(outcome.err, "Quillex v0.02ß\n" + std::string(kNoticeLine) +
                             "\n"
                             "Quillex is a utility program that allows you to convert ASCII text\n"
                             "files, containing your user-defined tag-lines, to be converted\n"
                             "into Vornick special tag file format.\n"
                             "See User's manual for detailed informations.\n"
                             "Usage: QUILLEX filename.ext\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(dir_.listing(), "");
}

}  // namespace
}  // namespace quipset::converter
