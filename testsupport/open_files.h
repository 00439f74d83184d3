// The files a running process holds open, as /proc shows them: how a test
// sees, from outside, what a program writes at a given moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace quipset::testsupport {

struct OpenFile {
  std::filesystem::path descriptor;  // /proc/PID/fd/N: stat it to reach the file
  std::filesystem::path file;        // what it stands for; "DIR/#INODE (deleted)" for no name
};

// Every file `pid` holds open; none once it has ended.
std::vector<OpenFile> open_files(pid_t pid);

// The file a descriptor of the process stands for; empty when none.
std::filesystem::path descriptor_path(pid_t pid, long descriptor);

// Whether the process holds a descriptor on `path`.
bool holds_open(pid_t pid, const std::filesystem::path& path);

// Whether `file`, a name as /proc shows an open file's, is a new file
// written in `directory` (a canonical path): one under a temporary name, or
// one with no name yet ("#inode (deleted)").
bool is_new_file_in(const std::filesystem::path& file, const std::filesystem::path& directory);

// The new file the process holds open to write in `directory`: one under a
// temporary name, or one with no name yet.
std::optional<OpenFile> new_file_written(pid_t pid, const std::filesystem::path& directory);

}  // namespace quipset::testsupport
