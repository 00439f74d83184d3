// The current directory set for a scope: what a program run in process
// resolves its relative names against.
#pragma once

#include <filesystem>

namespace quipset::testsupport {

// Makes `path` the current directory and restores the one before at the
// end of the scope.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace quipset::testsupport
