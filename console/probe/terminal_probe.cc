// A tiny program for the end-to-end check on a real terminal: it opens the
// PC as the displayer does, draws a screen, waits for one key and ends.
#include <cstdio>

#include "console/pc.h"
#include "platform/exit_request.h"

namespace {

int run() {
  using namespace quipset::console;
  namespace platform = quipset::platform;
  try {
    auto pc = open_pc(ScreenUse::kAlternateScreen);
    Console& console = pc->console();
    console.set_attribute(0x1F);
    console.clear_screen();
    console.move_cursor(Position(10, 5));
    console.write_text("PROBE READY \x01 \xDB\xB1 \x1b[2J");
    // The last cell of the window, which must not scroll it.
    pc->text_memory().set_cell(Cell(24, 79), '#', 0x4E);
    console.move_cursor(Position(10, 7));
    const bool key = pc->read_key();
    pc->close();
    std::printf("probe done, %s\n", key ? "a key" : "no key");
    return 0;
  } catch (const platform::ExitRequest& request) {
    return request.code;
  }
}

}  // namespace

int main() { return run(); }
