// The check every dawnlit run that failed somewhere is held to: its state
// files each as they were or wholly new. A header only, as it checks with
// GoogleTest's expectations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {

struct StateFilesLeft {
  bool log_new = false;
  bool pointer_new = false;
};

// What a dawnlit run on Q.TAG that failed somewhere left of its state files:
// each must be the one from before the run or a new one whole (the pointer
// one of `new_pointers`), a random run must leave the pointer as it was,
// and no other file may lie beside them.
inline StateFilesLeft expect_state_files_old_or_new(
    const std::filesystem::path& dir, bool cyclic, const std::optional<std::string>& before_log,
    const std::optional<std::string>& before_pointer, const std::string& new_log,
    const std::vector<std::string>& new_pointers) {
  const std::optional<std::string> log = read_file(dir / "BOOT.LOG");
  const std::optional<std::string> pointer = read_file(dir / "Q.POI");
  StateFilesLeft left;
  left.log_new = log == new_log;
  left.pointer_new =
      pointer && pointer != before_pointer &&
      std::find(new_pointers.begin(), new_pointers.end(), *pointer) != new_pointers.end();
  EXPECT_TRUE(left.log_new || log == before_log) << log.value_or("(none)");
  EXPECT_TRUE(left.pointer_new || pointer == before_pointer) << pointer.value_or("(none)");
  if (!cyclic) {
    EXPECT_EQ(pointer, before_pointer);
  }
  std::string names = log ? "BOOT.LOG " : "";
  names += pointer ? "Q.POI Q.TAG" : "Q.TAG";
  EXPECT_EQ(listing(dir), names) << "a stray file";
  return left;
}

}  // namespace quipset::testsupport
