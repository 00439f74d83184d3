// A file written under a temporary name beside its destination and renamed
// over it only when complete: a failure, a full disk or a signal never
// leaves a half-written file under the destination's name, and an existing
// destination stays as it was until the rename.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/files.h"

namespace quipset::console {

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

  // Syncs the data, gives it the replaced file's permission bits (a new
  // file keeps the mode the umask gave it), closes it and renames it over
  // the destination. Returns an errno value; on failure the temporary file
  // is removed and the destination is untouched.
  int commit();

  // Closes and removes the temporary file, if any. Safe to call twice.
  void discard();

  const std::string& destination() const { return destination_; }
  const std::string& temporary_path() const { return temporary_; }

 private:
  FileSystem& files_;
  std::string destination_;
  std::string temporary_;
  FileHandle handle_ = -1;
  bool committed_ = false;
};

}  // namespace quipset::console
