/*
 * Makes a uniquely named directory, lists it, and removes it even after a test has taken rights
 * away within it. Creation and listing report failure by throwing, while the clean-up passes error
 * codes to the filesystem calls.
 */
#include "testsupport/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace quipset::testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quipset-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern is the real path only
  // after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // The top directory comes first: without its rights the walk below could not open it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The walk enters a directory only when it moves on from its entry, so the rights given in the
  // body are there in time.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // is_directory follows links; without the second test the change would reach a directory
    // outside the tree.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    all.push_back(entry.path().filename().string());
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::string TempDir::listing() const { return testsupport::listing(path_); }

std::string listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  // The blank goes before each name but the first, so none trails.
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

}  // namespace quipset::testsupport
