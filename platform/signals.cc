#include "platform/signals.h"

#include <unistd.h>

#include <initializer_list>

namespace quipset::platform {
namespace {

// A write past the file-size limit or to a pipe nobody reads any more makes
// the kernel send the writer SIGXFSZ or SIGPIPE, as from the process itself.
bool answers_own_write(int number, const siginfo_t* info) {
  return (number == SIGXFSZ || number == SIGPIPE) && info != nullptr && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

extern "C" void note_termination_signal(int number, siginfo_t* info, void*) {
  // The write fails with EFBIG or EPIPE and the run reports it, removes its
  // temporary file and gives the terminal back, as for any failed write.
  if (answers_own_write(number, info)) return;
  if (signals_detail::received_signal == 0) signals_detail::received_signal = number;
}

}  // namespace

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
        SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP}) {
    sigaddset(&set, number);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

void watch_termination_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = note_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: blocking calls return with EINTR
  const sigset_t watched = termination_signals();
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&watched, number) == 1) sigaction(number, &action, nullptr);
  }
}

}  // namespace quipset::platform
