// A file written apart from its destination and put in its place only when
// complete: a failure, a full disk or a signal never leaves a half-written
// file under the destination's name, and an existing destination stays as
// it was until the last step.
//
// Where the file system allows, the new file has no name until it is
// complete, so a kill or a crash while it is written leaves nothing behind.
// Elsewhere it is written under a short name of its own in the
// destination's directory (see is_temporary_name), which fits beside a
// destination of any length. Either way it is private (0600) until the
// commit gives it its final mode.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quipset::platform {

// How far a commit goes.
enum class Durability {
  // The destination is the old file or the new one, whole, after a power
  // cut; which one is not promised.
  kOldOrNew,
  // A commit that succeeded survives a power cut (the directory is synced
  // after the rename): for a file the user is told was written.
  kReported,
};

// True for a file name (without its directory) a ReplacementFile may give
// its temporary file: "quipset-" followed by eight letters or digits, then
// ".tmp".
bool is_temporary_name(std::string_view file_name);

// Creates a private file (0600, exclusively, never through a symlink) as
// mkstemp does: `prefix`, six fresh letters or digits and `suffix`, in
// `directory`; its name goes to `path`.
Result<FileHandle> create_private_file(FileSystem& files, const std::string& directory,
                                       std::string_view prefix, std::string_view suffix,
                                       std::string& path);

// A path in `directory` ("." for the current one) under a temporary name
// not tried before, for a file written whole before it is named.
std::string fresh_temporary_name(const std::string& directory);

class ReplacementFile {
 public:
  ReplacementFile(FileSystem& files, std::string destination);
  ~ReplacementFile();  // removes the temporary file unless committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file (exclusively, never through a symlink).
  // Returns an errno value, 0 on success.
  int open();

  int write(std::span<const std::uint8_t> bytes);
  int seek(std::uint64_t position);
  // Appends up to `length` bytes of the file `from` (open through `files`),
  // from `position` on, as FileSystem::copy does: the count copied, or why
  // not; ENOSYS when `files` is not this file's layer.
  Result<std::size_t> copy_from(FileSystem& files, FileHandle from, std::uint64_t position,
                                std::size_t length);
  // The new file as it stands, while it is written (its size: what the
  // writes so far have put in it, a failed one's part included).
  Result<FileInfo> info() { return files_.info(handle_); }

  // prepare() then install(): returns an errno value; on a failure before
  // the destination is replaced the temporary file is removed and the
  // destination is untouched.
  int commit(Durability durability);

  // Gives the file the replaced file's owner, group and permission bits
  // (a new file the mode the umask gives) and syncs it. A destination this
  // process may not write (access(W_OK)), or one with no write permission
  // bit at all, is never replaced: EACCES, or what access() says. The destination is still as it
  // was: the caller may yet discard().
  int prepare();
  // Puts the prepared file in the destination's place. A failure to sync
  // the directory after that is returned though the new file stays in
  // place (see in_place()).
  int install(Durability durability);

  // Closes and removes the temporary file, if any. Safe to call twice.
  void discard();

  // True once the new file is in the destination's place.
  bool in_place() const { return committed_; }
  const std::string& destination() const { return destination_; }
  // The temporary file's name, empty while it has none.
  const std::string& temporary_path() const { return temporary_; }

 private:
  // Creates a file under a fresh temporary name, or links the unnamed one
  // there; an existing name (a planted symlink, a leftover) is never used.
  int create_named();
  int link_named();
  int close_handle();
  // What a commit does once the new file is in place.
  int finish(Durability durability);

  FileSystem& files_;
  std::string destination_;
  std::string directory_;
  std::string temporary_;
  FileHandle handle_ = -1;
  bool unnamed_ = false;
  bool destination_existed_ = false;
  bool committed_ = false;
};

}  // namespace quipset::platform
