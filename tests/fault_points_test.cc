// Every file operation of both programs made to fail, once and from then
// on, counting up until a run no longer reaches the fault. The programs' own
// tests do this for a small source and for cyclic runs; here the source
// spans several read buffers and output pieces, a destination may not exist
// yet, the error numbers vary, and dawnlit runs both methods with and
// without its state files. quipset's import and extract with -o FILE go
// through the same loop.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "platform/replacement_file.h"
#include "testsupport/collection_edits.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/fault_loop.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/naming_file_system.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/replaced_collection.h"
#include "testsupport/source_text.h"
#include "testsupport/state_files_check.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_unnamed_files.h"

namespace quipset::robustness {
namespace {

using testsupport::listing;
using testsupport::NamingFileSystem;
using testsupport::QuillexRun;
using testsupport::read_file;
using testsupport::run_quillex_in_process;
using testsupport::tagline_source;
using testsupport::TempDir;
using testsupport::write_file;

// The collections a run replaces: none, one the source covers (kept
// nothing of), one holding taglines the source lacks and a damaged one (both
// kept beside the new file).
const std::vector<testsupport::ReplacedCollectionScene> kScenes =
    testsupport::replaced_collection_scenes(20);

// The runs the loops fail: each scene, and those that keep the old
// collection also on a file system without hard links, where it is copied.
struct SceneRun {
  std::size_t scene;  // in kScenes
  bool copied;
};
const std::vector<SceneRun> kRuns = {{0, false}, {1, false}, {2, false},
                                     {3, false}, {2, true},  {3, true}};

// The step the converter names for a failure of an operation, by the
// operation's name as NamingFileSystem gives it; `before_create` when it
// comes before the new file is created. The old file is read as the
// destination is opened.
std::string step_of(const std::string& operation, bool before_create) {
  if (before_create && operation == "stat q.TAG") return "Trying to open destination file";
  // After the new file is made, the old one is opened only to be kept.
  if (!before_create && operation == "open_read q.TAG") return "Trying to close destination file";
  static const std::vector<std::pair<std::regex, std::string>> steps = {
      // The lock's: failing for good, the run fails at the look at the
      // destination after them.
      {std::regex("(open_read|fstat|read|seek) q\\.TAG|.* \\.quipset\\.lock|.* q\\.POI"),
       "Trying to open destination file"},
      {std::regex("stat q\\.txt"), "Trying to find source file"},
      {std::regex("open_read q\\.txt"), "Trying to open source file"},
      {std::regex("(read|fstat) q\\.txt"), "Trying to read source file"},
      {std::regex("close q\\.txt"), "Trying to close source file"},
      {std::regex("create_unnamed \\.|create_new \\(temporary\\)"),
       "Trying to open destination file"},
      {std::regex("write \\(new\\)"), "Trying to write to destination file"},
      {std::regex("seek \\(new\\)"), "Trying to seek destination file pointer"},
      // Committing: the old file looked at, the new one given its owner
      // and mode, synced, named, closed, renamed, the directory synced; the
      // old file closed once it was compared.
      {std::regex("(sync|set_mode|set_owner|close) \\(new\\)|(stat|writable) q\\.TAG|"
                  "close q\\.TAG|rename .*|link .*|sync_directory \\."),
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
    // The operations of a clean run, with and without a file to replace,
    // the collection's lock file there from an earlier run, as the faulty
    // runs find it.
    write_file(dir_ / ".quipset.lock", "");
    for (std::size_t run = 0; run < kRuns.size(); ++run) {
      const std::size_t scene = kRuns[run].scene;
      lay_out(kScenes[scene]);
      testsupport::WithoutUnnamedFiles layer(platform::posix_file_system(), links(run));
      NamingFileSystem naming(kRuns[run].copied ? layer : platform::posix_file_system());
      QuillexRun clean = run_quillex_in_process({"q.txt"}, naming);
      if (clean.code != 0) throw std::runtime_error("the clean run failed: " + clean.err);
      operations_[run] = naming.log;
      clean_destination_ = read_file(dir_ / "q.TAG").value_or("");
      clean_backup_[run] = read_file(dir_ / "q.TAG~");
      clean_notes_[run] = notes_of(clean.out);
      if (kScenes[scene].kept != clean_backup_[run].has_value()) {
        throw std::runtime_error(std::string("the clean run over ") + kScenes[scene].name +
                                 (kScenes[scene].kept ? " kept no backup" : " kept a backup"));
      }
    }
    lay_out(kScenes[0]);
  }

  struct Fault {
    int error;
    bool persistent;
    std::size_t run;  // in kRuns
  };

  static testsupport::WithoutUnnamedFiles::HardLinks links(std::size_t run) {
    return kRuns[run].copied ? testsupport::WithoutUnnamedFiles::HardLinks::kRefused
                             : testsupport::WithoutUnnamedFiles::HardLinks::kMade;
  }
  static const testsupport::ReplacedCollectionScene& scene_of(const Fault& fault) {
    return kScenes[kRuns[fault.run].scene];
  }

  // The directory as the scene's run finds it: the source, the lock file,
  // the collection to replace if any, and no backup.
  void lay_out(const testsupport::ReplacedCollectionScene& scene) {
    std::filesystem::remove(dir_ / "q.TAG");
    std::filesystem::remove(dir_ / "q.TAG~");
    if (scene.old) write_file(dir_ / "q.TAG", *scene.old);
  }

  // Whether the n-th operation comes before the new file is created (its
  // temporary file, not the lock's).
  bool before_create(int n, const Fault& fault) {
    const std::vector<std::string>& all = operations_[fault.run];
    for (std::size_t i = 0; i < all.size() && static_cast<int>(i) < n; ++i) {
      if (all[i].starts_with("create_unnamed ") || all[i] == "create_new (temporary)") return false;
    }
    return true;
  }

  std::string step_of(int n, const Fault& fault) {
    if (keeping(n, fault)) return "Trying to close destination file";
    return robustness::step_of(operation(n, fault), before_create(n, fault));
  }

  // Whether the n-th operation is one of keeping the old file beside the
  // new one: from its second open on, up to the new file's naming.
  bool keeping(int n, const Fault& fault) {
    const std::vector<std::string>& all = operations_[fault.run];
    int opens = 0;
    for (int i = 1; i <= n && static_cast<std::size_t>(i) <= all.size(); ++i) {
      const std::string& name = all[i - 1];
      if (name == "open_read q.TAG") ++opens;
      if (name.starts_with("rename ") || name == "link (new) to (temporary)") return false;
    }
    return opens >= 2;
  }

  // An operation a run does without: the lock's (the run goes on unlocked)
  // and the close of the old file once read. Failing for good from the
  // lock's open on, the run fails at the next operation.
  bool unneeded(int n, const Fault& fault) {
    const std::string& name = operation(n, fault);
    if (name == "close .quipset.lock") return true;
    // The lock's: on its file, on the pointer file it settles, and the look
    // at the collection before (the lock file must not be it).
    const bool of_the_lock =
        name.ends_with(" .quipset.lock") || name.ends_with(" q.POI") ||
        (name == "stat q.TAG" && operation(n + 1, fault).ends_with(" .quipset.lock"));
    return (of_the_lock || name == "close q.TAG") && !fault.persistent;
  }

  // The n-th operation of a clean run in the fault's case, counted from 1.
  const std::string& operation(int n, const Fault& fault) {
    const std::vector<std::string>& all = operations_[fault.run];
    static const std::string beyond = "(beyond the clean run)";
    return n >= 1 && static_cast<std::size_t>(n) <= all.size() ? all[n - 1] : beyond;
  }

  // Converts with the plan's operation failing.
  QuillexRun run_with_fault(testsupport::FaultPlan& plan, const Fault& fault) {
    lay_out(scene_of(fault));
    testsupport::WithoutUnnamedFiles layer(platform::posix_file_system(), links(fault.run));
    testsupport::FaultInjectingFileSystem files(
        kRuns[fault.run].copied ? layer : platform::posix_file_system(), plan, fault.error);
    return run_quillex_in_process({"q.txt"}, files);
  }

  // Checks the run that failed the n-th operation; returns the first of
  // its two message lines (row 19 of the screen), the error.
  std::string check(int n, const Fault& fault, const QuillexRun& converted) {
    // Once the new file is in the destination's place, a failure (to close
    // it, to sync the directory) is still reported, with the new file kept.
    const bool in_place = n > installed_at(fault);
    const testsupport::ReplacedCollectionScene& scene = scene_of(fault);
    // The collection's lock file stays from the clean runs; the old
    // collection is kept only beside the new one.
    const bool kept = in_place && scene.kept;
    EXPECT_EQ(listing(dir_.path()), std::string(".quipset.lock ") +
                                        (scene.old || in_place ? "q.TAG " : "") +
                                        (kept ? "q.TAG~ " : "") + "q.txt");
    const testsupport::CollectionLeft left = testsupport::expect_collection_and_backups(
        testsupport::files_in(dir_.path()), scene, clean_destination_);
    EXPECT_EQ(left.replaced, in_place);
    // Every operation the run needs matters: none fails without ending it.
    EXPECT_EQ(converted.code, 4);
    EXPECT_EQ(converted.out, "");
    const std::size_t line_end = converted.err.find('\n');
    const std::string error_line = converted.err.substr(0, line_end);
    // A failure once the new file is in place says what a success says
    // after its lines: where the old collection is kept.
    EXPECT_EQ(converted.err.substr(line_end + 1),
              step_of(n, fault) + "\n" + (in_place ? clean_notes_[fault.run] : ""));
    return error_line;
  }

  // Checks a run that went through though an operation failed: the files
  // as the clean run left them, and said as it said them.
  void check_clean(const Fault& fault, const QuillexRun& converted) {
    EXPECT_EQ(converted.code, 0) << converted.err;
    EXPECT_EQ(read_file(dir_ / "q.TAG"), clean_destination_);
    EXPECT_EQ(read_file(dir_ / "q.TAG~"), clean_backup_[fault.run]);
    const testsupport::CollectionLeft left = testsupport::expect_collection_and_backups(
        testsupport::files_in(dir_.path()), scene_of(fault), clean_destination_);
    EXPECT_TRUE(left.replaced);
    EXPECT_EQ(notes_of(converted.out), clean_notes_[fault.run]);
  }

  // What a success says after its message lines.
  static std::string notes_of(const std::string& out) {
    const std::size_t end = out.find(" seconds.\n");
    return end == std::string::npos ? out : out.substr(end + 10);
  }

  // The operation that puts the new file in the destination's place.
  int installed_at(const Fault& fault) {
    const std::vector<std::string>& all = operations_[fault.run];
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].ends_with(" to q.TAG")) return static_cast<int>(i + 1);
    }
    return static_cast<int>(all.size()) + 1;
  }

  // The close of a new file linked in under the destination's name.
  bool closes_after_install(int n, const Fault& fault) {
    return n == installed_at(fault) + 1 && operation(n, fault) == "close (new)";
  }

  TempDir dir_;
  testsupport::InDirectory in_dir_;
  std::map<std::size_t, std::vector<std::string>> operations_;  // by scene
  std::string clean_destination_;
  std::map<std::size_t, std::optional<std::string>> clean_backup_;  // by scene
  std::map<std::size_t, std::string> clean_notes_;                  // by scene
};

TEST_F(ConverterFaultPoints, EveryOperationFailingOnceOrForGood) {
  ASSERT_GT(operations_[0].size(), 20u);
  for (std::size_t run = 0; run < kRuns.size(); ++run) {
    for (bool persistent : {false, true}) {
      const Fault fault{EIO, persistent, run};
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            const QuillexRun converted = run_with_fault(plan, fault);
            if (!plan.fired()) return;
            const int n = static_cast<int>(plan.fail_at());
            SCOPED_TRACE(operation(n, fault) + " (operation " + std::to_string(n) +
                         (persistent ? ", from then on, " : ", once, ") + scene_of(fault).name +
                         (kRuns[run].copied ? ", copied" : "") + ")");
            if (unneeded(n, fault)) {
              check_clean(fault, converted);
              return;
            }
            if (closes_after_install(n, fault) && !persistent) {
              // The new file was synced and linked in: its close loses nothing.
              check_clean(fault, converted);
              return;
            }
            std::string error_line = check(n, fault, converted);
            EXPECT_EQ(error_line, is_reading(step_of(n, fault))
                                      ? "I/O Error #100: Disk read error"
                                      : "I/O Error #101: Disk write error");
          });
      // The run reached every operation the clean run made, and no more.
      EXPECT_EQ(static_cast<std::size_t>(points), operations_[run].size());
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
  // Over a collection kept nothing of and one kept beside the new file.
  for (const std::size_t scene : {1u, 2u}) {
    for (const Case& c : cases) {
      const Fault fault{c.error, false, scene};
      const long points =
          testsupport::fail_each_operation(false, [&](testsupport::FaultPlan& plan) {
            const QuillexRun converted = run_with_fault(plan, fault);
            if (!plan.fired()) return;
            const int n = static_cast<int>(plan.fail_at());
            SCOPED_TRACE(operation(n, fault) + " failing with " + std::strerror(c.error) + ", " +
                         kScenes[scene].name);
            if (closes_after_install(n, fault) || unneeded(n, fault)) return;
            EXPECT_EQ(check(n, fault, converted), c.line);
          });
      EXPECT_EQ(static_cast<std::size_t>(points), operations_[scene].size());
    }
  }
}

// dawnlit: the usage log and the pointer file are each as they were or
// wholly new, a random run never touches the pointer file, and once the key
// wait is over a run ends with 0 exactly when every state file it owes is
// new, else with 3 and a line naming each one it could not write.
TEST(DawnlitFaultPoints, StateFilesOldOrWholeInBothMethods) {
  const std::string io_error = std::strerror(EIO);
  for (const testsupport::DawnlitStateScene& scene : testsupport::dawnlit_state_scenes()) {
    for (bool persistent : {false, true}) {
      const long points = testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan&
                                                                               plan) {
        SCOPED_TRACE(scene.name() + ", operation " + std::to_string(plan.fail_at()) +
                     (persistent ? " and all after" : " once"));
        TempDir dir;
        testsupport::InDirectory in_dir(dir.path());
        scene.lay_out(dir.path());
        testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan, EIO);
        testsupport::FixedClock clock = testsupport::morning_clock();
        testsupport::DawnlitRun result =
            testsupport::run_dawnlit_in_process({"Q", scene.method}, clock, files);
        if (!plan.fired()) {
          EXPECT_EQ(result.code, 0);
          return;
        }

        // The next number after 00001, or 0 when the pointer could not be read.
        const auto [log_new, pointer_new] = scene.expect_old_or_new(dir.path(), {"00002", "00000"});

        if (result.link.key_waits == 0) {
          // Ended before the tagline was shown: nothing written.
          EXPECT_TRUE(result.code == 1 || result.code == 2) << result.code;
          EXPECT_FALSE(log_new);
          return;
        }
        const bool all_new = log_new && (pointer_new || !scene.cyclic());
        if (all_new) {
          EXPECT_EQ(result.code, 0);
          EXPECT_EQ(result.err, "");
        } else {
          EXPECT_EQ(result.code, 3);
          std::string lines;
          if (!log_new) lines += "dawnlit: cannot write BOOT.LOG: " + io_error + "\n";
          if (scene.cyclic() && !pointer_new)
            lines += "dawnlit: cannot write Q.POI: " + io_error + "\n";
          EXPECT_EQ(result.err, lines);
        }
        EXPECT_TRUE(result.link.closed);
      });
      EXPECT_GE(points, 10);
    }
  }
}

// quipset's commands that change a collection: after a failure at any file
// operation each file is as it was or as a clean run leaves it, whole, and
// no temporary file is left; a run that says it succeeded left them all new.
TEST(QuipsetFaultPoints, CollectionEditsLeaveEachFileOldOrNewWhole) {
  for (const testsupport::CollectionEdit& edit : testsupport::collection_edits()) {
    const auto state_after = [&](const TempDir& dir) {
      testsupport::EditState state;
      for (const std::string& name : edit.watched) state[name] = read_file(dir / name);
      return state;
    };
    const auto prepare = [&](const TempDir& dir) {
      for (const auto& [name, bytes] : edit.files) write_file(dir / name, bytes);
    };
    const auto quipset = [&](platform::FileSystem& files, std::string& err) {
      std::ostringstream out, errors;
      const int code =
          testsupport::run_collection_edit(edit, out, errors, files, platform::posix_file_system());
      err = errors.str();
      return code;
    };
    testsupport::EditState before, after;
    std::string clean_err;
    {
      TempDir dir;
      testsupport::InDirectory in_dir(dir.path());
      prepare(dir);
      before = state_after(dir);
      ASSERT_EQ(quipset(platform::posix_file_system(), clean_err), 0)
          << edit.name << ": " << clean_err;
      after = state_after(dir);
    }
    for (bool persistent : {false, true}) {
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE(edit.name + ", operation " + std::to_string(plan.fail_at()) +
                         (persistent ? " and all after" : " once"));
            TempDir dir;
            testsupport::InDirectory in_dir(dir.path());
            prepare(dir);
            testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan, EIO);
            std::string err;
            const int code = quipset(files, err);
            const testsupport::EditState left = state_after(dir);
            if (code == 0) {
              EXPECT_EQ(left, after);
              EXPECT_EQ(err, clean_err);
            } else {
              EXPECT_EQ(code, 2);
              EXPECT_NE(err, "");
              for (const std::string& name : edit.watched) {
                // The pointer file is checked with its collection, below.
                if (name == edit.pointer) continue;
                EXPECT_TRUE(left.at(name) == before.at(name) || left.at(name) == after.at(name))
                    << name;
              }
            }
            EXPECT_TRUE(testsupport::cycle_old_or_new(edit, before, after, left))
                << "the next pick: " << testsupport::cycle_of(edit, left).next;
            // No temporary file is left behind.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
              EXPECT_FALSE(platform::is_temporary_name(entry.path().filename().string()))
                  << entry.path();
            }
          });
      EXPECT_GE(points, 5) << edit.name;
    }
  }
}

// quipset import and extract with -o: whatever operation fails, the output
// file is the old one or the new one whole, no other file is left beside
// it, a run that ends with 0 wrote the new one, and one that does not says
// why.
TEST(QuipsetFaultPoints, TheOutputFileIsOldOrWholeAtEveryOperation) {
  TempDir dir;
  testsupport::InDirectory in_dir(dir.path());
  // Inputs over 64 KiB, read in several pieces.
  write_file(dir / "in.txt", tagline_source(120, 20));
  std::string fortunes, lines;
  for (int i = 0; i < 1500; ++i) {
    const std::string line = "Tagline " + std::to_string(i) + " \x92" + std::string(40, 'x');
    fortunes += line + "\n%\n";
    lines += "... " + line + "\r\n";
  }
  write_file(dir / "fortunes", fortunes);
  write_file(dir / "lines", lines);
  write_file(dir / "Q.TAG", testsupport::numbered_quipset(4000));
  const std::string old = "the old output";
  const std::vector<std::vector<std::string>> commands = {
      {"import", "-o", "OUT.TXT", "in.txt"},
      {"import", "--fortune", "-o", "OUT.TXT", "fortunes"},
      {"import", "--lines", "-o", "OUT.TXT", "lines"},
      {"extract", "-o", "OUT.TXT", "Q.TAG"},
      {"extract", "--utf8", "-o", "OUT.TXT", "Q.TAG"},
  };
  const std::string files_after = "OUT.TXT Q.TAG fortunes in.txt lines";
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    std::ostringstream clean_out, clean_err;
    ASSERT_EQ(std::filesystem::remove(dir / "OUT.TXT"), false);
    ASSERT_EQ(
        companion::run_quipset(command, clean_out, clean_err, platform::posix_file_system(), false),
        0)
        << clean_err.str();
    const std::string clean = read_file(dir / "OUT.TXT").value();
    ASSERT_GT(clean.size(), 64u * 1024);
    for (bool persistent : {false, true}) {
      const long operations =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE("operation " + std::to_string(plan.fail_at()) +
                         (persistent ? " and all after" : " once"));
            write_file(dir / "OUT.TXT", old);
            testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan, EIO);
            std::ostringstream out, err;
            const int code = companion::run_quipset(command, out, err, files, false);
            const std::optional<std::string> left = read_file(dir / "OUT.TXT");
            if (!plan.fired()) {
              EXPECT_EQ(code, 0);
              EXPECT_EQ(left, clean);
              return;
            }
            EXPECT_TRUE(left == old || left == clean) << left.value_or("(none)").substr(0, 40);
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(listing(dir.path()), files_after);
            if (code == 0) {
              EXPECT_EQ(left, clean);
            } else {
              EXPECT_EQ(code, 2);
              EXPECT_NE(err.str().find("quipset: "), std::string::npos) << err.str();
            }
          });
      EXPECT_GT(operations, 10);
    }
    std::filesystem::remove(dir / "OUT.TXT");
  }
}

}  // namespace
}  // namespace quipset::robustness
