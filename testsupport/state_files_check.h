// The check every dawnlit run that failed somewhere is held to: its state
// files each as they were or wholly new; and the scene such runs start from.
// A header only, as it checks with GoogleTest's expectations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/quipset_builder.h"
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
  // A cyclic run may have made the collection's lock file, empty.
  std::string listed = listing(dir);
  const std::string lock = std::string(".quipset.lock");
  if (cyclic && listed.starts_with(lock + " ") && read_file(dir / lock) == "")
    listed.erase(0, lock.size() + 1);
  EXPECT_EQ(listed, names) << "a stray file";
  return left;
}

// The scene of a dawnlit run whose state files are watched, by the fault,
// allocation and power-cut loops: Q.TAG of four taglines, shown by one
// method, with older state files beside it or none.
struct DawnlitStateScene {
  const char* method;  // "c" or "r"
  bool old_files;

  static inline const std::string kOldLog = std::string("01-01-1990") + '\xFE' + "01:01";
  static inline const std::string kNewLog =
      std::string("05-08-1993") + '\xFE' + "07:05";  // the fixed morning clock's
  static inline const std::string kOldPointer = "00001";

  bool cyclic() const { return method[0] == 'c'; }
  std::string name() const {
    return std::string("method ") + method + (old_files ? ", older state files" : ", none");
  }
  // The files before the run, by name.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> files = {{"Q.TAG", numbered_quipset(4)}};
    if (old_files) {
      files["BOOT.LOG"] = kOldLog;
      files["Q.POI"] = kOldPointer;
    }
    return files;
  }
  void lay_out(const std::filesystem::path& dir) const {
    for (const auto& [name, bytes] : files()) write_file(dir / name, bytes);
  }
  std::optional<std::string> log_before() const {
    return old_files ? std::optional(kOldLog) : std::nullopt;
  }
  std::optional<std::string> pointer_before() const {
    return old_files ? std::optional(kOldPointer) : std::nullopt;
  }
  // expect_state_files_old_or_new for a run of this scene in `dir`.
  StateFilesLeft expect_old_or_new(const std::filesystem::path& dir,
                                   const std::vector<std::string>& new_pointers) const {
    return expect_state_files_old_or_new(dir, cyclic(), log_before(), pointer_before(), kNewLog,
                                         new_pointers);
  }
};

// Both methods, each with older state files and without.
inline std::vector<DawnlitStateScene> dawnlit_state_scenes() {
  return {{"c", true}, {"c", false}, {"r", true}, {"r", false}};
}

}  // namespace quipset::testsupport
