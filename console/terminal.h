// The emulated PC attached to a real terminal: frames from the presenter,
// at most about thirty a second, each in one write; keys through the key
// decoder; the terminal's modes taken over and given back on every way out
// (normal close, an exception unwinding, a termination signal the program
// acts on, a stop and continue, a crash).
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "console/clock.h"
#include "console/key_decoder.h"
#include "console/pc.h"
#include "console/presenter.h"
#include "console/terminal_link.h"

namespace quipset::console {

// What the environment says of the terminal's colours.
struct TerminalColours {
  bool colour = true;        // false: shown as a monochrome adapter shows
  bool true_colour = false;  // the exact VGA palette in 24-bit colour

  ColourMode mode() const;
};

// From the values of TERM, COLORTERM and NO_COLOR (null where unset): no
// colour where NO_COLOR is set and not empty, TERM is unset, "dumb", or
// ends in "-m" or "-mono"; 24-bit colour where COLORTERM is "truecolor" or
// "24bit".
TerminalColours terminal_colours(const char* term, const char* colorterm, const char* no_color);
TerminalColours terminal_colours_from_environment();

// A changed screen is drawn once the last frame is this old.
inline constexpr std::chrono::milliseconds kFrameInterval{33};

// A program may change the screen far more often than the clock is worth
// reading (a converter rewrites its counters for every line), so while no
// frame is due the clock is read only every so many changes: the count
// doubles up to this, and starts again at one after each frame. A due
// frame is drawn within this many changes.
inline constexpr int kMostChangesBetweenClockReads = 1024;

class Terminal final : public TerminalLink {
 public:
  // Use attach_terminal(). Only one Terminal is open at a time: the signal
  // handlers that restore the terminal are the process's.
  Terminal(int fd, const termios& saved, ScreenUse use, Clock& clock, TerminalColours colours);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool is_terminal() const override { return true; }
  bool has_colour() const override { return colours_.colour; }
  void screen_changed(const TextMemory& memory, const Console& console) override;
  void present(const TextMemory& memory, const Console& console) override;
  void bell() override { ++bells_; }
  void sleep(std::chrono::milliseconds duration) override;
  void discard_type_ahead() override;
  KeyWait read_key(std::optional<std::chrono::milliseconds> limit) override;
  void close() override;

  // The key the last successful read_key() read.
  const Key& last_key() const { return last_key_; }

 private:
  // What gives the screen back, written without allocating.
  std::string_view leave_text() const;
  void draw(const ScreenImage& image, const CursorState& cursor, std::chrono::nanoseconds now);
  // Acts on a resize or a continue after a stop: both want a whole repaint.
  void repaint_if_disturbed();

  int fd_;
  termios saved_;
  termios running_;  // no echo, no line editing; signals from keys
  termios waiting_;  // as running_, and every key is a key (Ctrl-C, Ctrl-Z, Ctrl-S included)
  ScreenUse use_;
  Clock& clock_;
  TerminalColours colours_;
  Presenter presenter_;
  KeyDecoder decoder_;
  Key last_key_;
  WindowSize window_;
  std::optional<ScreenImage> last_image_;  // the last frame's, for a repaint during a wait
  CursorState last_cursor_;
  std::optional<std::chrono::nanoseconds> last_frame_;
  int changes_between_clock_reads_ = 1;
  int changes_before_clock_read_ = 1;
  int bells_ = 0;
  bool open_ = true;
};

// Attaches to `fd` when it is a terminal, which the Terminal then owns, and
// takes the terminal over at once; otherwise closes `fd` and gives nullptr.
std::unique_ptr<Terminal> attach_terminal(int fd, ScreenUse use, Clock& clock,
                                          TerminalColours colours);

// The controlling terminal (/dev/tty) with the environment's colours, or
// nullptr when the process has none.
std::unique_ptr<Terminal> open_controlling_terminal(ScreenUse use, Clock& clock);

// Whether `fd` is the controlling terminal, the one the screen is drawn on
// (not a file, a pipe or another terminal).
bool is_controlling_terminal(int fd);

}  // namespace quipset::console
