// What the emulated PC is attached to: a real terminal that shows its text
// memory, or nothing at all (headless). The Pc forwards to it; programs
// never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "console/text_memory.h"

namespace quipset::console {

enum class KeyWait {
  kKey,         // one key was read (its value is not used)
  kEndOfInput,  // headless: standard input is at its end, so nobody can press one
  kSignal,      // a termination signal arrived during the wait
  kTimeUp,      // the wait's limit passed with no key
};

class TerminalLink {
 public:
  virtual ~TerminalLink() = default;

  // False when headless: nothing is drawn and delays do not sleep.
  virtual bool is_terminal() const = 0;

  // Whether the terminal shows colour (false where NO_COLOR is set or the
  // terminal has none): decides the equipment byte.
  virtual bool has_colour() const = 0;

  // The screen or cursor changed; the link may draw now or later, as its
  // frame limit allows.
  virtual void screen_changed(const TextMemory& memory, const Console& console) = 0;

  // Draw now, whatever the frame limit: before key waits, delays and at the end.
  virtual void present(const TextMemory& memory, const Console& console) = 0;

  virtual void bell() = 0;

  // Sleeps (returns early on a termination signal); headless returns at once.
  virtual void sleep(std::chrono::milliseconds duration) = 0;

  // Drops the keys typed so far and not read. Called before the frame a
  // key wait shows, so the wait ends only on a key pressed once the screen
  // is there (not on an Enter typed while a remote login connected). Input
  // that is no terminal keeps its bytes: a script's answers.
  virtual void discard_type_ahead() {}

  // Waits for one key without echo; with a limit, no longer than that.
  virtual KeyWait read_key(std::optional<std::chrono::milliseconds> limit) = 0;

  // Gives the terminal back as the user had it. Idempotent; the destructor
  // does it too.
  virtual void close() = 0;
};

}  // namespace quipset::console
