// What the Pc is attached to in tests that run a program in process: a
// terminal link that keeps what the Pc asked of it, in order, and the
// screens it was given, and answers each key wait as the test says.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal_link.h"
#include "console/text_memory.h"

namespace quipset::testsupport {

struct SeenScreen {
  console::ScreenImage image{};
  console::CursorState cursor;
};

// What the Pc told its terminal, kept for the test.
struct LinkRecord {
  // Set by the test: each call is kept in `calls` ("changed", "present",
  // "bell", "sleep 250" in milliseconds, "discard" for the type-ahead,
  // "key" or "key within 30000", "close"). Off, the link
  // allocates nothing, for the runs that count allocations.
  bool keep_calls = false;
  std::vector<std::string> calls;
  int changes = 0;                    // times the screen was said to have changed
  SeenScreen latest;                  // the last frame drawn or changed
  std::optional<SeenScreen> at_wait;  // the frame when the key wait began
  int key_waits = 0;
  int bells = 0;                                        // times the terminal bell was rung
  std::optional<std::chrono::milliseconds> wait_limit;  // the last wait's
  bool closed = false;
};

class RecordingLink final : public console::TerminalLink {
 public:
  // `terminal`: whether the link says it is a terminal; `colour`, whether
  // it shows colour (false for a monochrome adapter).
  explicit RecordingLink(LinkRecord& record, console::KeyWait answer = console::KeyWait::kKey,
                         bool terminal = false, bool colour = true)
      : record_(record), answer_(answer), terminal_(terminal), colour_(colour) {}

  bool is_terminal() const override { return terminal_; }
  bool has_colour() const override { return colour_; }
  void screen_changed(const console::TextMemory& memory, const console::Console& console) override {
    note("changed");
    ++record_.changes;
    keep(memory, console);
  }
  void present(const console::TextMemory& memory, const console::Console& console) override {
    note("present");
    keep(memory, console);
  }
  void bell() override {
    note("bell");
    ++record_.bells;
  }
  void sleep(std::chrono::milliseconds duration) override {
    if (record_.keep_calls) record_.calls.push_back("sleep " + std::to_string(duration.count()));
  }
  void discard_type_ahead() override { note("discard"); }
  console::KeyWait read_key(std::optional<std::chrono::milliseconds> limit) override {
    if (!limit) {
      note("key");
    } else if (record_.keep_calls) {
      record_.calls.push_back("key within " + std::to_string(limit->count()));
    }
    ++record_.key_waits;
    record_.wait_limit = limit;
    record_.at_wait = record_.latest;
    return answer_;
  }
  void close() override {
    note("close");
    record_.closed = true;
  }

 private:
  void note(const char* call) {
    if (record_.keep_calls) record_.calls.push_back(call);
  }
  void keep(const console::TextMemory& memory, const console::Console& console) {
    record_.latest = {memory.image(), console.cursor()};
  }

  LinkRecord& record_;
  console::KeyWait answer_;
  bool terminal_;
  bool colour_;
};

}  // namespace quipset::testsupport
