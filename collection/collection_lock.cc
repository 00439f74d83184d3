/*
 * Opens the pointer file's directory, or failing that the collection file, and locks the handle,
 * which the object keeps until its destructor closes it.
 */
#include "collection/collection_lock.h"

#include <cstring>

#include "collection/file_bytes.h"
#include "platform/file_names.h"

namespace quipset::collection {

int CollectionLock::take(const DerivedNames& names, std::string& problem) {
  platform::Result<platform::FileHandle> opened =
      files_.open_read(platform::directory_of(names.pointer));
  if (!opened.ok()) opened = files_.open_read(names.quipset);
  if (!opened.ok()) {
    problem = error_text(opened.error);
    return opened.error;
  }
  // Stored before locking, so the destructor closes it even if the lock fails.
  handle_ = opened.value;
  if (int error = files_.lock(*handle_)) {
    problem = std::string("cannot lock: ") + std::strerror(error);
    return error;
  }
  return 0;
}

}  // namespace quipset::collection
