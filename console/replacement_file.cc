#include "console/replacement_file.h"

#include <unistd.h>

#include <cerrno>
#include <random>

namespace quipset::console {

ReplacementFile::ReplacementFile(FileSystem& files, std::string destination)
    : files_(files), destination_(std::move(destination)) {}

ReplacementFile::~ReplacementFile() { discard(); }

int ReplacementFile::open() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  int error = EEXIST;
  // A name that exists (a planted symlink, a leftover) is never opened: try
  // another one.
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    std::string name = destination_ + ".tmp-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(entropy)];
    Result<FileHandle> created = files_.create_new(name, 0666);
    error = created.error;
    if (created.ok()) {
      handle_ = created.value;
      temporary_ = std::move(name);  // a copy could fail for memory, leaving the file
    }
  }
  return error;
}

int ReplacementFile::write(std::span<const std::uint8_t> bytes) {
  return files_.write(handle_, bytes);
}

int ReplacementFile::seek(std::uint64_t position) { return files_.seek(handle_, position); }

int ReplacementFile::commit() {
  int error = files_.sync(handle_);
  if (error == 0) {
    // The replaced file's permission bits carry over; only a destination
    // that does not exist yet leaves the new file its own mode.
    Result<FileInfo> old = files_.info(destination_);
    if (old.ok() && old.value.regular) {
      error = files_.set_mode(handle_, old.value.mode);
    } else if (!old.ok() && old.error != ENOENT) {
      error = old.error;
    }
  }
  if (error == 0) {
    FileHandle handle = handle_;
    handle_ = -1;
    error = files_.close(handle);
  }
  if (error == 0) error = files_.rename(temporary_, destination_);
  if (error != 0) {
    discard();
    return error;
  }
  committed_ = true;
  temporary_.clear();
  return 0;
}

void ReplacementFile::discard() {
  if (handle_ >= 0) {
    files_.close(handle_);
    handle_ = -1;
  }
  if (!committed_ && !temporary_.empty()) {
    // Through the real file system: removing our own leftover must not be a
    // fault a test can inject, or a failed run would look as if it left it.
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace quipset::console
