// dawnlit run in this process on a Pc with a RecordingLink, keeping what
// the screen showed at the key wait and at the end. A header only: whatever
// includes it links dawnlit's library.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bootshow/run.h"
#include "console/clock.h"
#include "console/pc.h"
#include "platform/files.h"
#include "testsupport/recording_link.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {

struct DawnlitRun {
  int code = -1;
  std::string out;
  std::string err;
  bool screen_opened = false;
  LinkRecord link;
  // The screen dump: the last screen the user saw before the final clear.
  std::optional<console::ScreenImage> dump;
};

// Runs dawnlit with `args` in the current directory, each key wait
// answered with `answer`.
inline DawnlitRun run_dawnlit_in_process(const std::vector<std::string>& args,
                                         console::Clock& clock, platform::FileSystem& files,
                                         console::KeyWait answer = console::KeyWait::kKey) {
  DawnlitRun result;
  TempDir dump_dir;
  const std::string dump_path = (dump_dir / "screen").string();
  std::ostringstream out, err;
  result.code = bootshow::run_dawnlit(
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

}  // namespace quipset::testsupport
