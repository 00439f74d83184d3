// The lock every program that changes a collection or steps its cycle
// takes: on the directory the pointer file is in, held until it goes. A
// rebuild renames a new collection over the old one, so processes locking
// the old file and the new one would run at once; the directory stays. A
// file layer that cannot open a directory (as one no other process shares)
// locks the collection file instead.
#pragma once

#include <optional>
#include <string>

#include "collection/names.h"
#include "platform/files.h"

namespace quipset::collection {

class CollectionLock {
 public:
  explicit CollectionLock(platform::FileSystem& files) : files_(files) {}
  ~CollectionLock() {
    if (handle_) files_.close(*handle_);
  }
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;

  // Waits for the lock of the collection `names` derive from. Returns 0,
  // or why it could not be taken: the text for a message in `problem`.
  int take(const DerivedNames& names, std::string& problem);

 private:
  platform::FileSystem& files_;
  std::optional<platform::FileHandle> handle_;
};

}  // namespace quipset::collection
