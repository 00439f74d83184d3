// Termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) become a flag the
// program acts on: it cleans up and exits with 128 + the signal's number.
// The handlers are installed without SA_RESTART, so a blocking read or sleep
// returns early with EINTR and the flag can be looked at.
#pragma once

#include <csignal>

namespace quipset::console {

namespace signals_detail {
// Set by the handler; read inline, as the converter looks at it every line.
inline volatile std::sig_atomic_t received_signal = 0;
}  // namespace signals_detail

// Installs the handlers (once per process; later calls do nothing), and
// ignores SIGXFSZ and SIGPIPE, so a write over the file-size limit or to a
// pipe without a reader fails (EFBIG, EPIPE) instead of killing the process.
void watch_termination_signals();

// The number of the first termination signal received, or 0.
inline int pending_termination_signal() { return signals_detail::received_signal; }

// For tests: forget a received signal.
inline void clear_termination_signal() { signals_detail::received_signal = 0; }

}  // namespace quipset::console
