// The signal side of holding a terminal. A crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) gives the terminal back from the handler, with
// async-signal-safe calls only, and then dies of the signal as it would
// have. A stop (SIGTSTP) gives it back, stops, and on continuing takes it
// over again and asks for a repaint; so does a resize (SIGWINCH). The
// strings and modes are prepared beforehand, as a handler may not build
// them.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

namespace quipset::console {

inline constexpr std::size_t kLongestRescueString = 64;

// Installs the handlers for `fd`. `leave` gives the screen back (cursor,
// attributes, autowrap, screen buffer); `enter` takes it again after a stop.
// Each is at most kLongestRescueString bytes.
void arm_terminal_rescue(int fd, const termios& saved, const termios& running,
                         const termios& waiting, std::string_view leave, std::string_view enter);

// Which of the program's modes is in force, so a continue restores it.
void set_rescue_waiting(bool waiting);

// Puts the previous handlers back.
void disarm_terminal_rescue();

// True once after a resize, or after a continue, since the last call.
bool take_repaint_request();

// The signals whose arrival a wait must not miss: blocked while the flags
// are looked at and let in only by the wait itself (ppoll).
sigset_t wait_interrupting_signals();

// Writes all of `bytes`, retrying on interruption; gives up on an error.
// Safe in a signal handler.
void write_all(int fd, const char* bytes, std::size_t length);

}  // namespace quipset::console
