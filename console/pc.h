// The PC a program runs on: its text memory, console, adapter status,
// clocks, random generator, speaker and keyboard, attached to a terminal or
// kept headless. Programs take a Pc& so tests can hand them a headless one
// with a fake clock and scripted keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/console.h"
#include "console/random.h"
#include "console/terminal_link.h"
#include "console/text_memory.h"

namespace quipset::console {

// How the screen is left when the program ends.
enum class ScreenUse {
  // The converter's way, as on DOS: the screen stays on the terminal after
  // exit with the cursor where the program parked it; earlier output is
  // scrolled up out of the way first.
  kNormalScreen,
  // The displayer's way: the alternate screen, left when the program ends,
  // which gives the terminal back as the user had it.
  kAlternateScreen,
};

class Pc final : private ScreenObserver {
 public:
  // `dump_path`, when set, receives the last screen the user saw as the 4000
  // bytes of the text memory when the Pc is closed.
  Pc(std::unique_ptr<TerminalLink> link, Clock& clock, std::optional<std::string> dump_path);
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  bool headless() const { return !link_->is_terminal(); }

  // Emulated hardware.
  TextMemory& text_memory() { return memory_; }
  std::uint8_t read_adapter_status() { return adapter_status_.read(); }
  // BIOS equipment byte: bits 4-5 are 11 on a monochrome adapter, 10 on an
  // 80-column colour one.
  std::uint8_t equipment_byte() const;

  Console& console() { return console_; }

  // Clocks.
  std::uint32_t tick_count();
  LocalTime local_time() { return clock_.local_time(); }
  std::int64_t calendar_seconds() { return clock_.calendar_seconds(); }

  void seed_random(std::uint16_t seed) { random_.seed(seed); }
  int random() { return random_.next(); }

  // Speaker. On a terminal a tone is the terminal bell and delays sleep;
  // headless nothing sounds and nothing sleeps.
  void tone(unsigned hertz);
  void tone_off();
  void delay(unsigned milliseconds);  // draws a frame first

  // Waits for one key, or until `limit` has passed; first drops the keys
  // typed before and draws a frame. Returns false when no key came:
  // headless input at its end or a terminal as headless input, or the
  // limit passed. Throws ExitRequest{128 + signal} when a termination
  // signal arrives.
  bool read_key(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Throws ExitRequest{128 + signal} when a termination signal is pending.
  void check_signals();

  // Draws a frame now.
  void present();

  // Ends the screen: a last frame, the dump written, the terminal given
  // back. Idempotent; the destructor does it too. The program writes its
  // closing messages to standard output after this.
  void close();

  // The last screen the user saw: the text memory, or, when the program's
  // last act on the screen was to clear it, the screen just before that
  // clear.
  const ScreenImage& last_seen_screen() const;

 private:
  void screen_changed() override;
  // Writes last_seen_screen() to `path`, or leaves it as it was.
  void write_dump(const std::string& path) const;

  std::unique_ptr<TerminalLink> link_;
  Clock& clock_;
  std::optional<std::string> dump_path_;
  TextMemory memory_;
  Console console_;
  AdapterStatus adapter_status_;
  RandomGenerator random_;
  std::uint64_t bells_seen_ = 0;
  bool closed_ = false;
};

// A Pc for the process as it finds itself: attached to the controlling
// terminal (/dev/tty) when there is one, QUIPSET_TERMINAL is not "none" and
// TERM is not "dumb", headless otherwise (keys then come from standard input); the screen dump
// goes where QUIPSET_SCREEN_DUMP says. Installs the termination-signal
// watch.
std::unique_ptr<Pc> open_pc(ScreenUse use);

// A headless Pc for tests and scripts: keys are bytes read from `input_fd`.
std::unique_ptr<Pc> open_headless_pc(Clock& clock, int input_fd,
                                     std::optional<std::string> dump_path = std::nullopt);

}  // namespace quipset::console
