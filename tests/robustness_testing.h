// Helpers for the robustness tests of both programs: sources of any size,
// the programs' paths, and whether the unprivileged user is refused a file.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/replacement_file.h"
#include "testsupport/program.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {

using testsupport::become_unprivileged;
using testsupport::Finished;
using testsupport::kNobody;
using testsupport::Launch;
using testsupport::program_path;
using testsupport::run;
using testsupport::RunningProgram;
using testsupport::unprivileged;

using testsupport::listing;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// True while process `pid` holds open a new file it writes in `directory`:
// one under a temporary name, or one with no name yet (shown by /proc as
// "#inode (deleted)").
inline bool writes_new_file(pid_t pid, const std::filesystem::path& directory) {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::canonical(directory, error);
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path file = std::filesystem::read_symlink(entry.path(), error);
    if (error || file.parent_path() != where) continue;
    const std::string name = file.filename().string();
    if (console::is_temporary_name(name) || name.starts_with("#")) return true;
  }
  return false;
}

// A source of `taglines` taglines of `lines` lines of 70 bytes each, with
// CR LF line ends.
inline std::string tagline_source(int taglines, int lines) {
  const std::string line = std::string(70, 'x') + "\r\n";
  std::string tagline = "-----\r\n";
  for (int i = 0; i < lines; ++i) tagline += line;
  std::string source = "Joe\r\n";
  source.reserve(source.size() + tagline.size() * static_cast<std::size_t>(taglines));
  for (int i = 0; i < taglines; ++i) source += tagline;
  return source;
}

inline std::filesystem::path quillex() { return program_path("quillex"); }
inline std::filesystem::path dawnlit() { return program_path("dawnlit"); }

// Whether the unprivileged user is really refused a new file in `directory`
// (root would not be, whatever the permission bits say).
inline bool creating_is_denied(const std::filesystem::path& directory) {
  const std::string probe = (directory / ".probe").string();
  return unprivileged([&] {
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return false;
    }
    return errno == EACCES;
  });
}

struct StateFilesLeft {
  bool log_new = false;
  bool pointer_new = false;
};

// What a dawnlit run on Q.TAG that failed somewhere left of its state files:
// each must be the one from before the run or a new one whole (the pointer
// one of `new_pointers`), a random run must leave the pointer as it was,
// and no other file may lie beside them.
inline StateFilesLeft expect_state_files_old_or_new(
    const std::filesystem::path& dir, bool cyclic, const std::optional<std::string>& before_log,
    const std::optional<std::string>& before_pointer, const std::string& new_log,
    const std::vector<std::string>& new_pointers) {
  const std::optional<std::string> log = read_file(dir / "BOOT.LOG");
  const std::optional<std::string> pointer = read_file(dir / "Q.POI");
  StateFilesLeft left;
  left.log_new = log == new_log;
  left.pointer_new =
      pointer && pointer != before_pointer &&
      std::find(new_pointers.begin(), new_pointers.end(), *pointer) != new_pointers.end();
  EXPECT_TRUE(left.log_new || log == before_log) << log.value_or("(none)");
  EXPECT_TRUE(left.pointer_new || pointer == before_pointer) << pointer.value_or("(none)");
  if (!cyclic) {
    EXPECT_EQ(pointer, before_pointer);
  }
  std::string names = log ? "BOOT.LOG " : "";
  names += pointer ? "Q.POI Q.TAG" : "Q.TAG";
  EXPECT_EQ(listing(dir), names) << "a stray file";
  return left;
}

// The file a descriptor of the program stands for; empty when none.
inline std::filesystem::path descriptor_path(pid_t pid, long descriptor) {
  std::error_code error;
  std::filesystem::path file = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
  return error ? std::filesystem::path() : file;
}

enum class TraceOutcome { kActed, kEnded, kNotTraceable };

// Follows a program with ptrace to the entry of the first system call
// `wanted` picks by its number and first argument, does `act` while it is
// held there, and lets it go: what `act` does lands in that phase however
// short the phase and however busy the machine.
inline TraceOutcome act_at_system_call(pid_t pid, const std::function<bool(long, long)>& wanted,
                                       const std::function<void()>& act) {
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) {
    return TraceOutcome::kNotTraceable;
  }
  // Woken (from a stop it may be held in), it runs on to each system call
  // under the tracer.
  ::kill(pid, SIGCONT);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
      return TraceOutcome::kEnded;
    }
    int passed_on = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          wanted(static_cast<long>(info.entry.nr), static_cast<long>(info.entry.args[0]))) {
        act();
        ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
        return TraceOutcome::kActed;
      }
    } else if (status >> 16 == 0) {
      passed_on = WSTOPSIG(status);  // a signal on its way: deliver it
    }
    // A stop of the whole program (status >> 16 is PTRACE_EVENT_STOP) or a
    // system call not wanted: on it goes.
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, passed_on);
  }
}

}  // namespace quipset::robustness
