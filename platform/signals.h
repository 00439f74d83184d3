// Every signal whose default action would end the process becomes a flag
// the program acts on: it cleans up (the terminal given back, a temporary
// file removed) and exits with 128 + the signal's number, whichever signal
// it is. The handlers are installed without SA_RESTART, so a blocking read
// or sleep returns early with EINTR and the flag can be looked at.
//
// Not among them: SIGKILL, which cannot be caught, and the faults the
// terminal rescue answers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after
// which the program cannot be trusted to go on.
#pragma once

#include <signal.h>

#include <csignal>

namespace quipset::platform {

namespace signals_detail {
// Set by the handler; read inline, as the converter looks at it every line.
inline volatile std::sig_atomic_t received_signal = 0;
}  // namespace signals_detail

// The signals watch_termination_signals turns into the flag: SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP and the
// real-time signals.
sigset_t termination_signals();

// Installs the handlers (once per process; later calls do nothing). A
// SIGXFSZ or SIGPIPE the kernel sends for the program's own write (past the
// file-size limit, to a pipe without a reader) is not a termination: the
// write fails (EFBIG, EPIPE) and is reported as any failed write. Only one
// sent by another process ends the run.
void watch_termination_signals();

// The number of the first termination signal received, or 0.
inline int pending_termination_signal() { return signals_detail::received_signal; }

// For tests: forget a received signal.
inline void clear_termination_signal() { signals_detail::received_signal = 0; }

}  // namespace quipset::platform
