/*
 * Keeps one process-wide record of a terminal's modes and control strings, which signal handlers
 * use to hand the terminal back and take it over again. Arming fills the record, installs the
 * handlers and only then sets the armed flag; the crash and stop handlers touch the terminal only
 * while that flag is set. Stops, continues and resizes leave a repaint flag for ordinary code to
 * collect. Disarming restores the handlers that arming saved, so the two calls belong in pairs.
 */
#include "console/terminal_rescue.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/signals.h"

namespace quipset::console {
namespace {

constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything a handler needs, written before the handlers are installed.
struct Rescue {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t waiting = 0;
  int fd = -1;
  termios saved{};
  termios running{};
  termios waiting_modes{};
  char leave[kLongestRescueString] = {};
  std::size_t leave_length = 0;
  char enter[kLongestRescueString] = {};
  std::size_t enter_length = 0;
};

Rescue rescue;
volatile sig_atomic_t repaint_requested = 0;

// Filled by arming and put back by disarming. Arming twice in a row would save this file's own
// handlers here and lose the earlier ones.
struct sigaction previous_crash[kCrashSignals.size()];
struct sigaction previous_stop;
struct sigaction previous_continue;
struct sigaction previous_resize;
struct sigaction stop_action;
bool stop_handled = false;

void give_back() {
  write_all(rescue.fd, rescue.leave, rescue.leave_length);
  tcsetattr(rescue.fd, TCSANOW, &rescue.saved);
  // Drops keys typed but not read, so that they do not reach the shell as input.
  tcflush(rescue.fd, TCIFLUSH);
}

void on_crash(int signal_number) {
  if (rescue.armed) {
    // Cleared before the terminal is touched, so a later handler does not give it back a second
    // time.
    rescue.armed = 0;
    give_back();
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Blocked until this handler returns; then the default action ends the
  // process (a faulting instruction would fault again in any case).
  raise(signal_number);
}

void on_stop(int) {
  const int saved_errno = errno;
  if (rescue.armed) give_back();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  // SIGTSTP is blocked while its own handler runs; without this the raise below would stay pending
  // and nothing would stop here.
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until continued
  sigaction(SIGTSTP, &stop_action, nullptr);
  if (rescue.armed) {
    // A stop can come in the middle of a key wait, so the modes put back are those in force when
    // it came, not always the running ones.
    tcsetattr(rescue.fd, TCSANOW, rescue.waiting ? &rescue.waiting_modes : &rescue.running);
    write_all(rescue.fd, rescue.enter, rescue.enter_length);
  }
  repaint_requested = 1;
  errno = saved_errno;
}

// A resize, or a continue after a stop by a signal that cannot be caught:
// the screen may show anything now.
void on_disturbance(int) { repaint_requested = 1; }

struct sigaction action_for(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Blocks other signals while a handler runs, so a resize or stop cannot cut into a half-written
  // control string.
  sigfillset(&action.sa_mask);
  // Other blocking calls carry on; the terminal's waits (ppoll) return
  // early whatever the flag, and look at what the handler left.
  action.sa_flags = SA_RESTART;
  return action;
}

void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  const struct sigaction action = action_for(handler);
  sigaction(signal_number, &action, previous);
}

std::size_t copy_bounded(char* to, std::string_view from) {
  const std::size_t length = std::min(from.size(), kLongestRescueString);
  std::copy_n(from.data(), length, to);
  return length;
}

}  // namespace

// A short write moves on by what was taken: 4 of 10 bytes written leaves 6 for the next round. A
// full non-blocking descriptor is polled without a time limit.
void write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (!(written < 0 && errno == EINTR)) {
      return;
    }
  }
}

void arm_terminal_rescue(int fd, const termios& saved, const termios& running,
                         const termios& waiting, std::string_view leave, std::string_view enter) {
  // Stays clear while the record is rewritten, so a signal arriving midway does not use
  // half-filled modes or strings.
  rescue.armed = 0;
  rescue.fd = fd;
  rescue.saved = saved;
  rescue.running = running;
  rescue.waiting_modes = waiting;
  rescue.waiting = 0;
  rescue.leave_length = copy_bounded(rescue.leave, leave);
  rescue.enter_length = copy_bounded(rescue.enter, enter);
  repaint_requested = 0;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    install(kCrashSignals[i], on_crash, &previous_crash[i]);
  }
  // A process started with stops ignored (no job control) keeps them so.
  sigaction(SIGTSTP, nullptr, &previous_stop);
  stop_handled = previous_stop.sa_handler != SIG_IGN;
  if (stop_handled) {
    // Kept beyond this call because on_stop installs it again after each continue.
    stop_action = action_for(on_stop);
    sigaction(SIGTSTP, &stop_action, nullptr);
  }
  install(SIGCONT, on_disturbance, &previous_continue);
  install(SIGWINCH, on_disturbance, &previous_resize);
  rescue.armed = 1;
}

void set_rescue_waiting(bool waiting) { rescue.waiting = waiting ? 1 : 0; }

void disarm_terminal_rescue() {
  if (!rescue.armed) return;
  rescue.armed = 0;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &previous_crash[i], nullptr);
  }
  if (stop_handled) sigaction(SIGTSTP, &previous_stop, nullptr);
  sigaction(SIGCONT, &previous_continue, nullptr);
  sigaction(SIGWINCH, &previous_resize, nullptr);
}

// Clears the flag as it reports it, so several signals between two calls make one repaint.
bool take_repaint_request() {
  if (!repaint_requested) return false;
  repaint_requested = 0;
  return true;
}

sigset_t wait_interrupting_signals() {
  sigset_t set = platform::termination_signals();
  for (int signal_number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, signal_number);
  return set;
}

}  // namespace quipset::console
