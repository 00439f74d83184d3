#include "console/signals.h"

#include <signal.h>

#include <initializer_list>

namespace quipset::console {
namespace {

extern "C" void note_termination_signal(int number) {
  if (signals_detail::received_signal == 0) signals_detail::received_signal = number;
}

}  // namespace

void watch_termination_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = note_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return with EINTR
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
  // A write past the file-size limit must fail with EFBIG, and a write to a
  // pipe nobody reads any more with EPIPE, like any other failed write: the
  // run then reports it, removes its temporary file and gives the terminal
  // back, instead of the process being killed half way.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace quipset::console
