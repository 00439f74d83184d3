// Every file operation of both programs made to fail, once and from then
// on, counting up until a run no longer reaches the fault. The programs' own
// tests do this for a small source and for cyclic runs; here the source
// spans several read buffers and output pieces, a destination may not exist
// yet, the error numbers vary, and dawnlit runs both methods with and
// without its state files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bootshow/run_testing.h"
#include "tests/in_process_testing.h"
#include "tests/robustness_testing.h"

namespace quipset::robustness {
namespace {

constexpr const char* kOldDestination = "an older Quipset file";

// The step the converter names for a failure of an operation, by the
// operation's name as NamingFileSystem gives it.
std::string step_of(const std::string& operation) {
  static const std::vector<std::pair<std::regex, std::string>> steps = {
      {std::regex("stat q\\.txt"), "Trying to find source file"},
      {std::regex("open_read q\\.txt"), "Trying to open source file"},
      {std::regex("(read|fstat) q\\.txt"), "Trying to read source file"},
      {std::regex("close q\\.txt"), "Trying to close source file"},
      {std::regex("create_new q\\.TAG \\(new\\)"), "Trying to open destination file"},
      {std::regex("write q\\.TAG \\(new\\)"), "Trying to write to destination file"},
      {std::regex("seek q\\.TAG \\(new\\)"), "Trying to seek destination file pointer"},
      // Committing: synced, given the old file's mode, closed, renamed.
      {std::regex("(sync|set_mode|close) q\\.TAG \\(new\\)|stat q\\.TAG|rename .*"),
       "Trying to close destination file"},
  };
  for (const auto& [pattern, step] : steps) {
    if (std::regex_match(operation, pattern)) return step;
  }
  return "(no step for " + operation + ")";
}

bool is_reading(const std::string& step) { return step.find("source") != std::string::npos; }

class ConverterFaultPoints : public ::testing::Test {
 protected:
  ConverterFaultPoints() : in_dir_(dir_.path()) {
    // Over 64 KiB: the source is read in several pieces, the file is
    // written in several, and the index goes over its place at the end.
    write_file(dir_ / "q.txt", tagline_source(120, 20));
    // The operations of a clean run, with and without a file to replace.
    for (bool old_destination : {false, true}) {
      if (old_destination) write_file(dir_ / "q.TAG", kOldDestination);
      NamingFileSystem naming(console::posix_file_system());
      Conversion clean = convert_in_process("q.txt", naming);
      if (clean.code != 0) throw std::runtime_error("the clean run failed: " + clean.err);
      operations_[old_destination] = naming.log;
      std::filesystem::remove(dir_ / "q.TAG");
    }
  }

  struct Fault {
    int error;
    bool persistent;
    bool old_destination;
  };

  // The n-th operation of a clean run in the fault's case, counted from 1.
  const std::string& operation(int n, const Fault& fault) {
    const std::vector<std::string>& all = operations_[fault.old_destination];
    static const std::string beyond = "(beyond the clean run)";
    return n >= 1 && static_cast<std::size_t>(n) <= all.size() ? all[n - 1] : beyond;
  }

  // Fails the n-th operation; true while the run still reaches it.
  bool run_with_fault(int n, const Fault& fault, Conversion& converted) {
    std::filesystem::remove(dir_ / "q.TAG");
    if (fault.old_destination) write_file(dir_ / "q.TAG", kOldDestination);
    console::FaultInjectingFileSystem files(console::posix_file_system());
    files.fail_at(n, fault.persistent, fault.error);
    converted = convert_in_process("q.txt", files);
    return files.fault_fired();
  }

  // Checks the run that failed the n-th operation; returns the first of
  // its two message lines (row 19 of the screen), the error.
  std::string check(int n, const Fault& fault, const Conversion& converted) {
    const std::string& failed = operation(n, fault);
    EXPECT_EQ(listing(dir_.path()), fault.old_destination ? "q.TAG q.txt" : "q.txt");
    // Every operation matters: none fails without ending the run.
    EXPECT_EQ(converted.code, 4);
    if (fault.old_destination) {
      EXPECT_EQ(read_file(dir_ / "q.TAG"), kOldDestination);
    }
    EXPECT_EQ(converted.out, "");
    const std::size_t line_end = converted.err.find('\n');
    const std::string error_line = converted.err.substr(0, line_end);
    EXPECT_EQ(converted.err.substr(line_end + 1), step_of(failed) + "\n");
    return error_line;
  }

  TempDir dir_;
  bootshow::testing::InDirectory in_dir_;
  std::map<bool, std::vector<std::string>> operations_;  // by whether a destination exists
};

TEST_F(ConverterFaultPoints, EveryOperationFailingOnceOrForGood) {
  ASSERT_GT(operations_[false].size(), 20u);
  for (bool old_destination : {true, false}) {
    for (bool persistent : {false, true}) {
      const Fault fault{EIO, persistent, old_destination};
      int n = 1;
      Conversion converted;
      for (; run_with_fault(n, fault, converted); ++n) {
        SCOPED_TRACE(operation(n, fault) + " (operation " + std::to_string(n) +
                     (persistent ? ", from then on" : ", once") +
                     (old_destination ? ", older destination)" : ", new destination)"));
        std::string error_line = check(n, fault, converted);
        EXPECT_EQ(error_line, is_reading(step_of(operation(n, fault)))
                                  ? "I/O Error #100: Disk read error"
                                  : "I/O Error #101: Disk write error");
      }
      // The run reached every operation the clean run made, and no more.
      EXPECT_EQ(static_cast<std::size_t>(n - 1), operations_[old_destination].size());
    }
  }
}

// The failing operation's own error reaches the screen, whatever the step.
TEST_F(ConverterFaultPoints, TheErrorShownIsTheOperationsOwn) {
  struct Case {
    int error;
    const char* line;
  };
  const Case cases[] = {
      {ENOSPC, "I/O Error #101: Disk write error"},
      {EACCES, "I/O Error #5: File access denied"},
      {EMFILE, "I/O Error #4: Too many open files"},
      {ELOOP, "I/O Error #40: Unknown error . . ."},
  };
  for (const Case& c : cases) {
    const Fault fault{c.error, false, true};
    Conversion converted;
    for (int n = 1; run_with_fault(n, fault, converted); ++n) {
      SCOPED_TRACE(operation(n, fault) + " failing with " + std::strerror(c.error));
      EXPECT_EQ(check(n, fault, converted), c.line);
    }
  }
}

// dawnlit: the usage log and the pointer file are each as they were or
// wholly new, the pointer file is never new while the log is old, a random
// run never touches the pointer file, and once the key wait is over a run
// ends with 0 exactly when every state file it owes is new, else with 3 and
// the name of the first one it could not write.
TEST(DawnlitFaultPoints, StateFilesOldOrWholeInBothMethods) {
  const std::string old_log = std::string("01-01-1990") + '\xFE' + "01:01";
  const std::string new_log = std::string("05-08-1993") + '\xFE' + "07:05";  // the fixed clock's
  const std::string old_pointer = "00001";
  const std::string quipset = bootshow::testing::numbered_quipset(4);
  const std::string io_error = std::strerror(EIO);

  for (const char* method : {"c", "r"}) {
    const bool cyclic = std::string(method) == "c";
    for (bool old_files : {true, false}) {
      for (bool persistent : {false, true}) {
        int n = 1;
        for (;; ++n) {
          SCOPED_TRACE(std::string("method ") + method + ", operation " + std::to_string(n) +
                       (persistent ? " and all after" : " once") +
                       (old_files ? ", older state files" : ", no state files"));
          TempDir dir;
          bootshow::testing::InDirectory in_dir(dir.path());
          write_file(dir / "Q.TAG", quipset);
          if (old_files) {
            write_file(dir / "BOOT.LOG", old_log);
            write_file(dir / "Q.POI", old_pointer);
          }
          console::FaultInjectingFileSystem files(console::posix_file_system());
          files.fail_at(n, persistent, EIO);
          bootshow::testing::FixedClock clock = bootshow::testing::morning_clock();
          bootshow::testing::RunResult result =
              bootshow::testing::run_in_process({"Q", method}, clock, files);
          if (!files.fault_fired()) {
            EXPECT_EQ(result.code, 0);
            break;
          }

          const std::optional<std::string> before_log =
              old_files ? std::optional(old_log) : std::nullopt;
          const std::optional<std::string> before_pointer =
              old_files ? std::optional(old_pointer) : std::nullopt;
          const std::optional<std::string> log = read_file(dir / "BOOT.LOG");
          const std::optional<std::string> pointer = read_file(dir / "Q.POI");
          const bool log_new = log == new_log;
          // The next number after 00001, or 0 when the pointer could not be read.
          const bool pointer_new =
              pointer != before_pointer && (pointer == "00002" || pointer == "00000");
          EXPECT_TRUE(log_new || log == before_log) << log.value_or("(none)");
          EXPECT_TRUE(pointer_new || pointer == before_pointer) << pointer.value_or("(none)");
          if (!log_new) {
            EXPECT_FALSE(pointer_new) << "pointer file written before the log";
          }
          if (!cyclic) {
            EXPECT_EQ(pointer, before_pointer);
          }
          std::string names = log ? "BOOT.LOG " : "";
          names += pointer ? "Q.POI Q.TAG" : "Q.TAG";
          EXPECT_EQ(listing(dir.path()), names) << "a stray file";

          if (result.link.key_waits == 0) {
            // Ended before the tagline was shown: nothing written.
            EXPECT_TRUE(result.code == 1 || result.code == 2) << result.code;
            EXPECT_FALSE(log_new);
            continue;
          }
          const bool all_new = log_new && (pointer_new || !cyclic);
          if (all_new) {
            EXPECT_EQ(result.code, 0);
            EXPECT_EQ(result.err, "");
          } else if (!log_new) {
            EXPECT_EQ(result.code, 3);
            EXPECT_EQ(result.err, "dawnlit: cannot write BOOT.LOG: " + io_error + "\n");
          } else {
            EXPECT_EQ(result.code, 3);
            EXPECT_EQ(result.err, "dawnlit: cannot write Q.POI: " + io_error + "\n");
          }
          EXPECT_TRUE(result.link.closed);
        }
        EXPECT_GT(n, 10);
      }
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
