#include "console/headless_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/signals.h"

namespace quipset::console {

bool no_colour_requested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

HeadlessLink::HeadlessLink(int input_fd) : input_fd_(input_fd), colour_(!no_colour_requested()) {}

KeyWait HeadlessLink::read_key() {
  for (;;) {
    if (pending_termination_signal() != 0) return KeyWait::kSignal;
    unsigned char byte;
    ssize_t n = ::read(input_fd_, &byte, 1);
    if (n == 1) return KeyWait::kKey;
    if (n < 0 && errno == EINTR) continue;
    return KeyWait::kEndOfInput;
  }
}

}  // namespace quipset::console
