// Running dawnlit in process on a headless Pc with a fixed clock, keeping
// what the screen showed at the key wait and at the end.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bootshow/quipset_testing.h"
#include "bootshow/run.h"
#include "console/pc.h"
#include "console/terminal_link.h"

namespace quipset::bootshow::testing {

struct SeenScreen {
  console::ScreenImage image{};
  console::CursorState cursor;
};

// What the Pc told its terminal, kept for the test.
struct LinkRecord {
  SeenScreen latest;                  // the last frame drawn or changed
  std::optional<SeenScreen> at_wait;  // the frame when the key wait began
  int key_waits = 0;
  int bells = 0;                                        // times the terminal bell was rung
  std::optional<std::chrono::milliseconds> wait_limit;  // the last wait's
  bool closed = false;
};

class RecordingLink final : public console::TerminalLink {
 public:
  RecordingLink(LinkRecord& record, console::KeyWait answer) : record_(record), answer_(answer) {}

  bool is_terminal() const override { return false; }
  bool has_colour() const override { return true; }
  void screen_changed(const console::TextMemory& memory, const console::Console& console) override {
    keep(memory, console);
  }
  void present(const console::TextMemory& memory, const console::Console& console) override {
    keep(memory, console);
  }
  void bell() override { ++record_.bells; }
  void sleep(std::chrono::milliseconds) override {}
  console::KeyWait read_key(std::optional<std::chrono::milliseconds> limit) override {
    ++record_.key_waits;
    record_.wait_limit = limit;
    record_.at_wait = record_.latest;
    return answer_;
  }
  void close() override { record_.closed = true; }

 private:
  void keep(const console::TextMemory& memory, const console::Console& console) {
    record_.latest = {memory.image(), console.cursor()};
  }

  LinkRecord& record_;
  console::KeyWait answer_;
};

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
  bool screen_opened = false;
  LinkRecord link;
  // The screen dump: the last screen the user saw before the final clear.
  std::optional<console::ScreenImage> dump;
};

// Runs dawnlit with `args` in the current directory.
inline RunResult run_in_process(const std::vector<std::string>& args, console::Clock& clock,
                                console::FileSystem& files,
                                console::KeyWait answer = console::KeyWait::kKey) {
  RunResult result;
  TempDir dump_dir;
  const std::string dump_path = (dump_dir / "screen").string();
  std::ostringstream out, err;
  result.code = run_dawnlit(
      args,
      [&] {
        result.screen_opened = true;
        return std::make_unique<console::Pc>(std::make_unique<RecordingLink>(result.link, answer),
                                             clock, dump_path);
      },
      files, out, err);
  result.out = out.str();
  result.err = err.str();
  if (std::optional<std::string> dump = read_file(dump_path);
      dump && dump->size() == console::kScreenBytes) {
    result.dump.emplace();
    std::copy(dump->begin(), dump->end(), result.dump->begin());
  }
  return result;
}

}  // namespace quipset::bootshow::testing
