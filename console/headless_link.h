// No terminal: the text memory is kept but nothing is drawn, delays do not
// sleep, and a key is one byte of an input descriptor (standard input in
// the programs), so a script can answer the key wait or end it with end of
// input. An input descriptor that is a terminal is not waited on: in line
// mode it gives a byte only after Enter, and the rest of the line would go
// to the shell.
#pragma once

#include "console/terminal_link.h"

namespace quipset::console {

class HeadlessLink final : public TerminalLink {
 public:
  explicit HeadlessLink(int input_fd);

  bool is_terminal() const override { return false; }
  bool has_colour() const override { return colour_; }
  void screen_changed(const TextMemory&, const Console&) override {}
  void present(const TextMemory&, const Console&) override {}
  void bell() override {}
  void sleep(std::chrono::milliseconds) override {}
  KeyWait read_key(std::optional<std::chrono::milliseconds> limit) override;
  void close() override {}

 private:
  // Whether input (or its end) is there before `deadline`: false when the
  // deadline passed, or a signal ended the poll.
  bool input_within(std::chrono::steady_clock::time_point deadline) const;

  int input_fd_;
  bool colour_;
};

// Whether NO_COLOR asks for no colour (set and not empty).
bool no_colour_requested();

}  // namespace quipset::console
