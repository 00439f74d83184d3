#include "testsupport/system_call_trace.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

namespace quipset::testsupport {

TraceOutcome act_at_system_call(pid_t pid, const std::function<bool(long, long)>& wanted,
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

}  // namespace quipset::testsupport
