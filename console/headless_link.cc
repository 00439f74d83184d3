#include "console/headless_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/signals.h"

namespace quipset::console {

bool no_colour_requested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

HeadlessLink::HeadlessLink(int input_fd) : input_fd_(input_fd), colour_(!no_colour_requested()) {}

KeyWait HeadlessLink::read_key(std::optional<std::chrono::milliseconds> limit) {
  if (::isatty(input_fd_)) return KeyWait::kEndOfInput;
  using Steady = std::chrono::steady_clock;
  const std::optional<Steady::time_point> deadline =
      limit ? std::optional(Steady::now() + *limit) : std::nullopt;
  for (;;) {
    if (platform::pending_termination_signal() != 0) return KeyWait::kSignal;
    if (deadline && !input_within(*deadline)) {
      if (Steady::now() >= *deadline) return KeyWait::kTimeUp;
      continue;  // a signal, looked at above
    }
    unsigned char byte;
    ssize_t n = ::read(input_fd_, &byte, 1);
    if (n == 1) return KeyWait::kKey;
    if (n < 0 && errno == EINTR) continue;
    return KeyWait::kEndOfInput;
  }
}

bool HeadlessLink::input_within(std::chrono::steady_clock::time_point deadline) const {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd input{input_fd_, POLLIN, 0};
  const int timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
  // A poll a signal cut short is looked into by the caller; anything else
  // that happened, the end of input or an error included, the read finds.
  const int ready = ::poll(&input, 1, timeout);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

}  // namespace quipset::console
