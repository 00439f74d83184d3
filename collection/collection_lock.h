// The lock every program that changes a collection or steps its cycle
// takes, held until it goes: an advisory lock on a lock file in the
// collection's directory, shared by every collection there. The lock file
// is made when first needed, empty, and never written, renamed or replaced
// afterwards, so every process that locks meets the same file whatever
// happens to the collections and pointer files beside it; the directory
// need not be readable, only open to the process (as it must be writable
// for a collection to be replaced at all).
//
// Taking the lock also settles what a run that ended under it left half
// done: a pointer file written ahead of its collection (see
// settle_pointer) is made to fit the collection that is there.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "collection/names.h"
#include "platform/files.h"

namespace quipset::collection {

// The lock file's name, without its directory.
inline constexpr std::string_view kLockFileName = ".quipset.lock";

// The lock file for the collection at `collection_path`.
std::string lock_file_of(const std::string& collection_path);

class CollectionLock {
 public:
  explicit CollectionLock(platform::FileSystem& files) : files_(files) {}
  // Waits for the lock of the collection at `path` (a name as the programs
  // take one: without an extension it is PATH.TAG); error() and problem()
  // say whether it was taken.
  CollectionLock(platform::FileSystem& files, const std::string& path);
  ~CollectionLock() {
    if (handle_) files_.close(*handle_);
  }
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;

  // Waits for the lock of the collection `names` derive from, for no
  // longer than `patience` if given (then failing with EWOULDBLOCK).
  // Returns 0, or why it could not be taken: the text for a message in
  // `problem`.
  int take(const DerivedNames& names, std::string& problem,
           std::optional<std::chrono::milliseconds> patience = std::nullopt);

  // 0 once the lock is held; else the errno value, and problem() the text
  // for a message.
  int error() const { return error_; }
  const std::string& problem() const { return problem_; }

 private:
  int fail(int error, std::string problem);
  int lock_within(std::chrono::milliseconds patience);

  platform::FileSystem& files_;
  std::optional<platform::FileHandle> handle_;
  int error_ = 0;
  std::string problem_;
};

}  // namespace quipset::collection
