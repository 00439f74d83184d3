/*
 * Tallies calls and bytes under pairs of operation and path while passing the calls on to
 * ForwardingFileSystem, whose results go back unchanged. Calls that take a handle find their path
 * in paths_, which a successful open fills, a successful link changes and a close empties. The
 * queries read the same counts_, either summed over the paths or for one exact path.
 */
#include "testsupport/counting_file_system.h"

namespace quipset::testsupport {

long CountingFileSystem::calls(const std::string& operation) const {
  long sum = 0;
  for (const auto& [key, counts] : counts_) {
    if (key.first == operation) sum += counts.calls;
  }
  return sum;
}

long CountingFileSystem::calls(const std::string& operation, const std::string& path) const {
  // Looked up with find, so that asking about a pair never counted gives 0 and adds no entry.
  const auto found = counts_.find({operation, path});
  return found == counts_.end() ? 0 : found->second.calls;
}

std::uint64_t CountingFileSystem::bytes(const std::string& operation) const {
  std::uint64_t sum = 0;
  for (const auto& [key, counts] : counts_) {
    if (key.first == operation) sum += counts.bytes;
  }
  return sum;
}

std::uint64_t CountingFileSystem::bytes(const std::string& operation,
                                        const std::string& path) const {
  const auto found = counts_.find({operation, path});
  return found == counts_.end() ? 0 : found->second.bytes;
}

void CountingFileSystem::count(const std::string& operation, const std::string& path,
                               std::uint64_t bytes) {
  Counts& counts = counts_[{operation, path}];
  ++counts.calls;
  counts.bytes += bytes;
}

const std::string& CountingFileSystem::path_of(platform::FileHandle file) const {
  // Static because a reference to it is returned. Calls on a handle with no known path are counted
  // under this name.
  static const std::string unknown = "(not open)";
  const auto found = paths_.find(file);
  return found == paths_.end() ? unknown : found->second;
}

platform::Result<platform::FileHandle> CountingFileSystem::remember(
    platform::Result<platform::FileHandle> opened, const std::string& path) {
  // A failed open has no handle to remember. Assigning replaces the path of an earlier file if the
  // same handle value comes round again.
  if (opened.ok()) paths_[opened.value] = path;
  return opened;
}

platform::Result<platform::FileHandle> CountingFileSystem::open_read(const std::string& path) {
  // Counted before the attempt, so an open that fails is a call too.
  count("open_read", path);
  return remember(ForwardingFileSystem::open_read(path), path);
}

platform::Result<platform::FileHandle> CountingFileSystem::create_new(const std::string& path,
                                                                      unsigned mode) {
  count("create_new", path);
  return remember(ForwardingFileSystem::create_new(path, mode), path);
}

platform::Result<std::size_t> CountingFileSystem::read(platform::FileHandle file,
                                                       std::span<std::uint8_t> buffer) {
  platform::Result<std::size_t> got = ForwardingFileSystem::read(file, buffer);
  // Counted after the read, since only then is the number of bytes known: 10 bytes got into a
  // buffer of 64 add 10, and a failed read adds a call of 0 bytes.
  count("read", path_of(file), got.ok() ? got.value : 0);
  return got;
}

int CountingFileSystem::write(platform::FileHandle file, std::span<const std::uint8_t> bytes) {
  // Counts the bytes asked for, whatever the result: a write of 100 bytes that fails still adds
  // 100.
  count("write", path_of(file), bytes.size());
  return ForwardingFileSystem::write(file, bytes);
}

int CountingFileSystem::seek(platform::FileHandle file, std::uint64_t position) {
  count("seek", path_of(file));
  return ForwardingFileSystem::seek(file, position);
}

platform::Result<platform::FileInfo> CountingFileSystem::info(platform::FileHandle file) {
  count("info", path_of(file));
  return ForwardingFileSystem::info(file);
}

platform::Result<platform::FileInfo> CountingFileSystem::info(const std::string& path) {
  count("info", path);
  return ForwardingFileSystem::info(path);
}

int CountingFileSystem::set_mode(platform::FileHandle file, unsigned mode) {
  count("set_mode", path_of(file));
  return ForwardingFileSystem::set_mode(file, mode);
}

int CountingFileSystem::sync(platform::FileHandle file) {
  count("sync", path_of(file));
  return ForwardingFileSystem::sync(file);
}

int CountingFileSystem::close(platform::FileHandle file) {
  count("close", path_of(file));
  // Must follow the count, which needs the path. The handle is forgotten even if the close then
  // fails.
  paths_.erase(file);
  return ForwardingFileSystem::close(file);
}

int CountingFileSystem::lock(platform::FileHandle file) {
  count("lock", path_of(file));
  return ForwardingFileSystem::lock(file);
}

int CountingFileSystem::try_lock(platform::FileHandle file) {
  // Shares the name "lock" with the waiting form, so calls("lock") is the sum of both.
  count("lock", path_of(file));
  return ForwardingFileSystem::try_lock(file);
}

int CountingFileSystem::rename(const std::string& from, const std::string& to) {
  // Only the old name is the key. Handles open on the file keep the path they were opened under.
  count("rename", from);
  return ForwardingFileSystem::rename(from, to);
}

int CountingFileSystem::remove(const std::string& path) {
  count("remove", path);
  return ForwardingFileSystem::remove(path);
}

platform::Result<std::string> CountingFileSystem::current_directory() {
  count("current_directory", "");
  return ForwardingFileSystem::current_directory();
}

platform::Result<platform::FileHandle> CountingFileSystem::create_unnamed(
    const std::string& directory, unsigned mode) {
  count("create_unnamed", directory);
  // With no name yet, the file goes by its directory until link gives it one.
  return remember(ForwardingFileSystem::create_unnamed(directory, mode), directory);
}

int CountingFileSystem::link(platform::FileHandle file, const std::string& path) {
  count("link", path);
  const int error = ForwardingFileSystem::link(file, path);
  // Later calls on the handle count under the new name, while earlier ones stay under the old: 10
  // bytes written before the link and 5 after are split between the two paths, but bytes("write")
  // gives 15.
  if (error == 0 && paths_.contains(file)) paths_[file] = path;
  return error;
}

int CountingFileSystem::sync_directory(const std::string& directory) {
  count("sync_directory", directory);
  return ForwardingFileSystem::sync_directory(directory);
}

platform::Result<std::vector<std::string>> CountingFileSystem::names_in(
    const std::string& directory) {
  count("names_in", directory);
  return ForwardingFileSystem::names_in(directory);
}

}  // namespace quipset::testsupport
