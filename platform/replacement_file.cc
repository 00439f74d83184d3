#include "platform/replacement_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/file_names.h"

namespace quipset::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = "quipset-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kTemporaryLetters = 8;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Result<FileHandle> create_private_file(FileSystem& files, const std::string& directory,
                                       std::string_view prefix, std::string_view suffix,
                                       std::string& path) {
  static std::random_device entropy;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  Result<FileHandle> created{-1, EEXIST};
  for (int attempt = 0; attempt < 100 && created.error == EEXIST; ++attempt) {
    std::string name = directory == "." ? "" : directory == "/" ? "/" : directory + "/";
    name += prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[pick(entropy)];
    name += suffix;
    created = files.create_new(name, 0600);
    if (created.ok()) path = std::move(name);
  }
  return created;
}

namespace {

// The mode a file created with 0666 gets.
unsigned creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~static_cast<unsigned>(mask);
}

// Errors of O_TMPFILE that mean the file system has no unnamed files.
bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

bool is_temporary_name(std::string_view file_name) {
  if (file_name.size() != kTemporaryPrefix.size() + kTemporaryLetters + kTemporarySuffix.size()) {
    return false;
  }
  if (!file_name.starts_with(kTemporaryPrefix) || !file_name.ends_with(kTemporarySuffix)) {
    return false;
  }
  std::string_view letters = file_name.substr(kTemporaryPrefix.size(), kTemporaryLetters);
  return letters.find_first_not_of(kLetters) == std::string_view::npos;
}

std::string fresh_temporary_name(const std::string& directory) {
  static std::random_device entropy;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name = directory == "." ? "" : directory == "/" ? "/" : directory + "/";
  name += kTemporaryPrefix;
  for (int i = 0; i < kTemporaryLetters; ++i) name += kLetters[pick(entropy)];
  name += kTemporarySuffix;
  return name;
}

ReplacementFile::ReplacementFile(FileSystem& files, std::string destination)
    : files_(files), destination_(std::move(destination)), directory_(directory_of(destination_)) {}

ReplacementFile::~ReplacementFile() { discard(); }

int ReplacementFile::open() {
  Result<FileHandle> unnamed = files_.create_unnamed(directory_, 0600);
  if (unnamed.ok()) {
    handle_ = unnamed.value;
    unnamed_ = true;
    return 0;
  }
  if (!no_unnamed_files(unnamed.error)) return unnamed.error;
  return create_named();
}

int ReplacementFile::create_named() {
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    std::string name = fresh_temporary_name(directory_);
    Result<FileHandle> created = files_.create_new(name, 0600);
    error = created.error;
    if (created.ok()) {
      handle_ = created.value;
      temporary_ = std::move(name);  // a copy could fail for memory, leaving the file
    }
  }
  return error;
}

int ReplacementFile::link_named() {
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    std::string name = fresh_temporary_name(directory_);
    error = files_.link(handle_, name);
    if (error == 0) temporary_ = std::move(name);  // as above: a copy could fail
  }
  return error;
}

int ReplacementFile::write(std::span<const std::uint8_t> bytes) {
  return files_.write(handle_, bytes);
}

int ReplacementFile::seek(std::uint64_t position) { return files_.seek(handle_, position); }

Result<std::size_t> ReplacementFile::copy_from(FileSystem& files, FileHandle from,
                                               std::uint64_t position, std::size_t length) {
  if (&files != &files_) return {0, ENOSYS};
  return files_.copy(from, position, handle_, length);
}

int ReplacementFile::commit(Durability durability) {
  int error = prepare();
  return error != 0 ? error : install(durability);
}

int ReplacementFile::prepare() {
  // The replaced file's owner, group and permission bits carry over (the
  // owner first: giving a file away clears its set-id bits); only a
  // destination that does not exist yet gives the new file the umask's
  // mode, and the new file is this process's.
  Result<FileInfo> old = files_.info(destination_);
  int error = 0;
  if (old.ok() && old.value.regular) {
    // Replacing a file writes it: one this process may not write stays as
    // it is, and so does one with no write bit at all (made read-only on
    // purpose), which root could write past its bits.
    error = (old.value.mode & 0222) == 0 ? EACCES : files_.writable(destination_);
    if (error == 0) error = files_.set_owner(handle_, old.value.owner, old.value.group);
    if (error == 0) error = files_.set_mode(handle_, old.value.mode);
  } else if (!old.ok() && old.error != ENOENT) {
    error = old.error;
  } else {
    error = files_.set_mode(handle_, creation_mode());
  }
  destination_existed_ = old.ok();
  // Synced with its mode before it gets a name: whatever a power cut
  // brings back under that name is this file whole.
  if (error == 0) error = files_.sync(handle_);
  if (error == 0 && !unnamed_) error = close_handle();
  if (error != 0) discard();
  return error;
}

int ReplacementFile::install(Durability durability) {
  int error = 0;
  if (unnamed_ && !destination_existed_) {
    // A new destination is linked in as it is. A link never replaces a
    // name: if the destination appeared meanwhile, it is replaced below.
    error = files_.link(handle_, destination_);
    if (error == 0) {
      // Synced and named: closing can lose nothing any more, and a failure
      // to close is no failure of the write.
      committed_ = true;
      close_handle();
      return finish(durability);
    }
    if (error != EEXIST) {
      discard();
      return error;
    }
  }
  if (unnamed_) {
    // Named beside the destination, then renamed over it. A kill between
    // the two leaves the new file whole under its temporary name.
    error = link_named();
    if (error == 0) error = close_handle();
  }
  if (error == 0) error = files_.rename(temporary_, destination_);
  if (error != 0) {
    discard();
    return error;
  }
  committed_ = true;
  temporary_.clear();
  return finish(durability);
}

int ReplacementFile::close_handle() {
  FileHandle handle = handle_;
  handle_ = -1;
  return files_.close(handle);
}

int ReplacementFile::finish(Durability durability) {
  return durability == Durability::kReported ? files_.sync_directory(directory_) : 0;
}

void ReplacementFile::discard() {
  if (handle_ >= 0) {
    files_.close(handle_);
    handle_ = -1;
  }
  if (!committed_ && !temporary_.empty()) {
    files_.remove(temporary_);
    temporary_.clear();
  }
}

}  // namespace quipset::platform
