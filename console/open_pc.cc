// The Pc the process finds itself on: the controlling terminal when there
// is one, headless otherwise.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/pc.h"
#include "console/terminal.h"
#include "platform/signals.h"

namespace quipset::console {

std::unique_ptr<Pc> open_pc(ScreenUse use) {
  platform::watch_termination_signals();
  static SystemClock clock;
  std::optional<std::string> dump_path;
  if (const char* path = std::getenv("QUIPSET_SCREEN_DUMP"); path && *path) dump_path = path;

  // A dumb terminal (TERM=dumb: Emacs' shell, some consoles) cannot move
  // its cursor, so it cannot show the screen: it gets plain lines, as no
  // terminal does.
  const char* terminal = std::getenv("QUIPSET_TERMINAL");
  const char* term = std::getenv("TERM");
  const bool headless =
      (terminal && std::strcmp(terminal, "none") == 0) || (term && std::strcmp(term, "dumb") == 0);
  std::unique_ptr<TerminalLink> link;
  if (!headless) link = open_controlling_terminal(use, clock);
  if (!link) return open_headless_pc(clock, STDIN_FILENO, std::move(dump_path));
  return std::make_unique<Pc>(std::move(link), clock, std::move(dump_path));
}

}  // namespace quipset::console
