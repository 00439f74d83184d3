// Termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) become a flag the
// program acts on: it cleans up and exits with 128 + the signal's number.
// The handlers are installed without SA_RESTART, so a blocking read or sleep
// returns early with EINTR and the flag can be looked at.
#pragma once

namespace quipset::console {

// Installs the handlers (once per process; later calls do nothing), and
// ignores SIGXFSZ and SIGPIPE, so a write over the file-size limit or to a
// pipe without a reader fails (EFBIG, EPIPE) instead of killing the process.
void watch_termination_signals();

// The number of the first termination signal received, or 0.
int pending_termination_signal();

// For tests: forget a received signal.
void clear_termination_signal();

}  // namespace quipset::console
