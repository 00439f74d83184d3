/*
 * Reads the symbolic links in /proc/PID/fd, one for each open descriptor, and compares their
 * targets with paths made canonical first, as the links show resolved paths. The process goes on
 * running meanwhile, so each answer holds only for the moment it was taken. Errors are not thrown:
 * they end as an empty list, an empty path, false or nullopt.
 */
#include "testsupport/open_files.h"

#include <string>
#include <system_error>

#include "platform/replacement_file.h"

namespace quipset::testsupport {

std::vector<OpenFile> open_files(pid_t pid) {
  std::vector<OpenFile> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::filesystem::path file = std::filesystem::read_symlink(entry.path(), error);
    // A descriptor closed between the listing and this read has no link any more and is left out.
    if (!error) files.push_back({entry.path(), std::move(file)});
  }
  return files;
}

std::filesystem::path descriptor_path(pid_t pid, long descriptor) {
  std::error_code error;
  std::filesystem::path file = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
  return error ? std::filesystem::path() : file;
}

bool holds_open(pid_t pid, const std::filesystem::path& path) {
  std::error_code error;
  // If `path` does not exist, this is empty and matches no open file.
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  for (const OpenFile& open : open_files(pid)) {
    if (open.file == file) return true;
  }
  return false;
}

bool is_new_file_in(const std::filesystem::path& file, const std::filesystem::path& directory) {
  const std::string name = file.filename().string();
  // For a file with no name, /proc shows a target such as "/tmp/d/#123 (deleted)", whose last part
  // starts with "#" and whose parent is still the directory. Files in subdirectories do not match.
  return file.parent_path() == directory &&
         (platform::is_temporary_name(name) || name.starts_with("#"));
}

std::optional<OpenFile> new_file_written(pid_t pid, const std::filesystem::path& directory) {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::canonical(directory, error);
  for (const OpenFile& open : open_files(pid)) {
    if (is_new_file_in(open.file, where)) return open;
  }
  return std::nullopt;
}

}  // namespace quipset::testsupport
