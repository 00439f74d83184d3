// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quipset::testsupport {

class TempDir {
 public:
  // Reachable by an unprivileged user, writable by the owner only.
  TempDir();
  // Removes the tree, first giving back the owner's rights a test took away.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  // Every name in the directory, sorted.
  std::vector<std::string> names() const;
  // The same names joined by blanks.
  std::string listing() const;

 private:
  std::filesystem::path path_;
};

// The names in `directory`, sorted and joined by blanks.
std::string listing(const std::filesystem::path& directory);

}  // namespace quipset::testsupport
