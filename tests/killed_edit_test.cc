// A command that changes a collection, killed at each step that puts a
// file in its place (each rename and each link of a file): each file is
// left old or new, whole, and a collection and its pointer file a pair,
// the old collection with its old cycle or the new one with the new, as
// the next cyclic pick reads them; the next cyclic dawnlit steps that
// cycle as that pick does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/run.h"
#include "testsupport/collection_edits.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/program.h"
#include "testsupport/skip.h"
#include "testsupport/system_call_trace.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::TraceOutcome;
using testsupport::write_file;

bool puts_a_file_in_place(long number) {
  switch (number) {
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
      return true;
    default:
      return false;
  }
}

// The pointer file a cyclic run of pick (or of dawnlit) leaves of the
// files of `state`.
std::optional<std::string> pointer_after(const testsupport::CollectionEdit& edit,
                                         const testsupport::EditState& state, bool dawnlit) {
  testsupport::MemoryFileSystem files;
  for (const auto& [name, bytes] : state) {
    if (bytes) files.put(name, testsupport::Bytes(bytes->begin(), bytes->end()));
  }
  if (dawnlit) {
    testsupport::FixedClock clock = testsupport::morning_clock();
    const testsupport::DawnlitRun run =
        testsupport::run_dawnlit_in_process({edit.cycled, "c"}, clock, files);
    EXPECT_EQ(run.code, 0) << run.err;
  } else {
    std::ostringstream out, err;
    EXPECT_EQ(companion::run_quipset({"pick", edit.cycled, "c"}, out, err, files, false), 0)
        << err.str();
  }
  const std::optional<testsupport::Bytes> pointer = files.get(edit.pointer);
  if (!pointer) return std::nullopt;
  return std::string(pointer->begin(), pointer->end());
}

TEST(KilledEdit, LeavesACollectionAndItsPointerFileAPair) {
  for (const testsupport::CollectionEdit& edit : testsupport::collection_edits()) {
    SCOPED_TRACE(edit.name);
    auto state_of = [&](const TempDir& dir) {
      testsupport::EditState state;
      for (const std::string& name : edit.watched) state[name] = read_file(dir / name);
      return state;
    };
    auto prepare = [&](const TempDir& dir) {
      for (const auto& [name, bytes] : edit.files) write_file(dir / name, bytes);
      if (edit.edited) {
        // quipset edit's editor saves the edit's text; edit runs on a
        // terminal, its text file in the directory.
        write_file(dir / "editor", "#!/bin/sh\nprintf '%s' \"$EDITED\" > \"$1\"\n");
        std::filesystem::permissions(dir / "editor", std::filesystem::perms::owner_all);
      }
    };
    const auto launch = [&](const TempDir& dir) {
      testsupport::Launch launch{.args = edit.args, .directory = dir.path()};
      launch.args.insert(launch.args.begin(), testsupport::program_path("quipset").string());
      if (edit.edited) {
        launch.environment = {{"VISUAL", dir.file("editor")},
                              {"TMPDIR", dir.path().string()},
                              {"EDITED", *edit.edited}};
        launch.terminal = winsize{25, 80, 0, 0};
      }
      return launch;
    };
    testsupport::EditState before, after;
    {
      TempDir dir;
      prepare(dir);
      before = state_of(dir);
      const testsupport::Finished clean = testsupport::run(launch(dir));
      ASSERT_EQ(clean.code, 0) << clean.err << clean.terminal;
      after = state_of(dir);
    }
    int steps = 0;
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE("killed at step " + std::to_string(kill_at));
      TempDir dir;
      prepare(dir);
      testsupport::Launch held = launch(dir);
      held.held = true;
      testsupport::RunningProgram program(held);
      int seen = 0;
      const TraceOutcome traced = testsupport::act_at_system_call(
          program.pid(),
          [&](long number, long) { return puts_a_file_in_place(number) && ++seen == kill_at; },
          [&] { ::kill(program.pid(), SIGKILL); });
      if (traced == TraceOutcome::kNotTraceable) {
        QUIPSET_SKIP_OUTSIDE_CI() << "the program cannot be traced here";
      }
      if (traced == TraceOutcome::kEnded) {
        // It ran to its end (the tracer saw its exit): a clean run.
        EXPECT_EQ(state_of(dir), after);
        break;
      }
      const testsupport::Finished ran = program.finish(std::chrono::seconds(10));
      ASSERT_FALSE(ran.hung);
      const testsupport::EditState left = state_of(dir);
      for (const std::string& name : edit.watched) {
        // The pointer file is checked with its collection, below.
        if (name == edit.pointer) continue;
        EXPECT_TRUE(left.at(name) == before.at(name) || left.at(name) == after.at(name)) << name;
      }
      EXPECT_TRUE(testsupport::cycle_old_or_new(edit, before, after, left))
          << "the next pick: " << testsupport::cycle_of(edit, left).next;
      if (!edit.cycled.empty()) {
        EXPECT_EQ(pointer_after(edit, left, true), pointer_after(edit, left, false))
            << "dawnlit's step and pick's";
      }
      EXPECT_EQ(ran.code, 128 + SIGKILL);
      ++steps;
    }
    // Each file it replaces is named, then renamed into place; a new one
    // is linked in.
    EXPECT_GE(steps, edit.cycled.empty() ? 1 : 2);
  }
}

}  // namespace
}  // namespace quipset::robustness
