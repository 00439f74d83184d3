#include "collection/collection_lock.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "collection/file_bytes.h"
#include "collection/pointer.h"
#include "platform/file_names.h"
#include "platform/printable_name.h"

namespace quipset::collection {
namespace {

// Readable by all who share the directory, whatever the umask of the one
// who made it: a lock needs only a descriptor of the file, and the file
// holds nothing.
constexpr unsigned kLockFileMode = 0644;

// How often a lock held by another is tried again within the patience.
constexpr std::chrono::milliseconds kLockRetry{20};

}  // namespace

std::string lock_file_of(const std::string& collection_path) {
  const std::string directory = platform::directory_of(collection_path);
  if (directory == ".") return std::string(kLockFileName);
  return (directory == "/" ? directory : directory + "/") + std::string(kLockFileName);
}

CollectionLock::CollectionLock(platform::FileSystem& files, const std::string& path)
    : files_(files) {
  std::string problem;
  take(derive_names(path), problem);
}

int CollectionLock::lock_within(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int error = files_.try_lock(*handle_);
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return error;
    std::this_thread::sleep_for(kLockRetry);
  }
}

int CollectionLock::fail(int error, std::string problem) {
  error_ = error;
  problem_ = std::move(problem);
  return error;
}

int CollectionLock::take(const DerivedNames& names, std::string& problem,
                         std::optional<std::chrono::milliseconds> patience) {
  const std::string lock_path = lock_file_of(names.quipset);
  const std::string lock_name = platform::printable_name(lock_path);
  if (const platform::Result<platform::FileInfo> collection = files_.info(names.quipset);
      collection.ok() && is_the_collection(files_, lock_path, names.quipset, collection.value)) {
    problem = "the lock file " + lock_name + " would be the collection itself";
    return fail(EINVAL, problem);
  }
  // Made exclusively, so that a name planted there (a symlink) is never
  // followed to make a file elsewhere; an existing one is opened as it is.
  platform::Result<platform::FileHandle> opened = files_.create_new(lock_path, kLockFileMode);
  if (opened.ok()) {
    handle_ = opened.value;
    files_.set_mode(*handle_, kLockFileMode);
  } else if (opened.error == EEXIST) {
    opened = files_.open_read(lock_path);
    if (opened.ok()) handle_ = opened.value;
  }
  if (!opened.ok()) {
    // A collection to be made in a directory that is not there yet: said
    // as that, not as the lock file no one asked for.
    const std::string directory = platform::directory_of(names.quipset);
    if (opened.error == ENOENT && files_.info(directory).error == ENOENT) {
      problem = "no directory " + platform::printable_name(directory) + " to hold it";
    } else {
      problem = "cannot lock: " + lock_name + ": " + error_text(opened.error);
    }
    return fail(opened.error, problem);
  }
  const platform::Result<platform::FileInfo> info = files_.info(*handle_);
  if (!info.ok() || !info.value.regular) {
    problem = "cannot lock: " + lock_name + " is not a regular file";
    return fail(info.ok() ? kNotRegularFile : info.error, problem);
  }
  if (int error = patience ? lock_within(*patience) : files_.lock(*handle_)) {
    problem = std::string("cannot lock: ") + std::strerror(error);
    return fail(error, problem);
  }
  if (int error = settle_pointer(files_, names.pointer, names.quipset)) {
    problem = "cannot write " + platform::printable_name(names.pointer) + ": " + error_text(error);
    return fail(error, problem);
  }
  return 0;
}

}  // namespace quipset::collection
