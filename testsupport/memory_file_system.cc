/*
 * Keeps files as shared byte vectors under their path strings, with a second map from handles to
 * open files. A path is looked up only when a file is opened, renamed, removed or asked about by
 * name; after that a handle works on the shared File itself, with its own position. Handles on one
 * file therefore see each other's writes but move separately. Paths are plain keys: there are no
 * directories, and "a" and "./a" are two files. Failures come back as errno values.
 */
#include "testsupport/memory_file_system.h"

#include <algorithm>
#include <cerrno>

namespace quipset::testsupport {
namespace {

platform::FileInfo info_of(const Bytes& bytes, unsigned mode) {
  platform::FileInfo info;
  info.size = bytes.size();
  info.mode = mode;
  info.regular = true;
  return info;
}

}  // namespace

void MemoryFileSystem::put(const std::string& path, Bytes bytes, unsigned mode) {
  // Puts a new File under the name instead of changing the old one, so a handle already open on
  // the path keeps reading the earlier bytes.
  files_[path] = std::make_shared<File>(File{std::move(bytes), mode});
}

std::optional<Bytes> MemoryFileSystem::get(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second->bytes;
}

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) names.push_back(name);
  return names;
}

platform::Result<platform::FileHandle> MemoryFileSystem::open(std::shared_ptr<File> file,
                                                              bool writable) {
  // Numbers only go up and are not used again after a close, so a stale handle gets EBADF instead
  // of reaching another file.
  platform::FileHandle handle = next_handle_++;
  handles_[handle] = Open{std::move(file), 0, writable};
  return {handle, 0};
}

// The pointer leads into the map and holds until that handle is closed; opening others does not
// move it.
MemoryFileSystem::Open* MemoryFileSystem::find(platform::FileHandle file) {
  auto found = handles_.find(file);
  return found == handles_.end() ? nullptr : &found->second;
}

platform::Result<platform::FileHandle> MemoryFileSystem::open_read(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return {-1, ENOENT};
  return open(found->second, false);
}

platform::Result<platform::FileHandle> MemoryFileSystem::create_new(const std::string& path,
                                                                    unsigned mode) {
  if (files_.contains(path)) return {-1, EEXIST};
  // Only the permission bits are kept here, while set_mode keeps 07777: a mode of 04755 becomes
  // 0755 here and stays 04755 there.
  auto file = std::make_shared<File>(File{{}, mode & 0777});
  files_[path] = file;
  // A writable handle can be read too, as read() does not look at the flag.
  return open(file, true);
}

platform::Result<std::size_t> MemoryFileSystem::read(platform::FileHandle file,
                                                     std::span<std::uint8_t> buffer) {
  Open* open = find(file);
  if (open == nullptr) return {0, EBADF};
  const Bytes& bytes = open->file->bytes;
  // At or past the end, a read gives 0 bytes and no error, the usual sign of end of file. The test
  // also keeps the subtraction below from wrapping after a seek past the end.
  if (open->position >= bytes.size()) return {0, 0};
  // With 10 bytes held, the position at 7 and room for 8, this takes 3.
  std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes.size() - open->position);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open->position), count, buffer.begin());
  open->position += count;
  return {count, 0};
}

int MemoryFileSystem::write(platform::FileHandle file, std::span<const std::uint8_t> bytes) {
  Open* open = find(file);
  if (open == nullptr || !open->writable) return EBADF;
  Bytes& content = open->file->bytes;
  // Grows the file but never shortens it. After a seek past the end the gap reads as zeros: 3
  // bytes held and 2 written at position 5 give 7, with bytes 3 and 4 zero.
  if (content.size() < open->position + bytes.size()) content.resize(open->position + bytes.size());
  std::copy(bytes.begin(), bytes.end(),
            content.begin() + static_cast<std::ptrdiff_t>(open->position));
  open->position += bytes.size();
  return 0;
}

int MemoryFileSystem::seek(platform::FileHandle file, std::uint64_t position) {
  Open* open = find(file);
  if (open == nullptr) return EBADF;
  // Any position is accepted; the file changes size only when something is written there.
  open->position = position;
  return 0;
}

platform::Result<platform::FileInfo> MemoryFileSystem::info(platform::FileHandle file) {
  Open* open = find(file);
  if (open == nullptr) return {{}, EBADF};
  return {info_of(open->file->bytes, open->file->mode), 0};
}

platform::Result<platform::FileInfo> MemoryFileSystem::info(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) return {{}, ENOENT};
  return {info_of(found->second->bytes, found->second->mode), 0};
}

int MemoryFileSystem::set_mode(platform::FileHandle file, unsigned mode) {
  Open* open = find(file);
  if (open == nullptr) return EBADF;
  open->file->mode = mode & 07777;
  return 0;
}

int MemoryFileSystem::sync(platform::FileHandle file) { return find(file) ? 0 : EBADF; }

int MemoryFileSystem::close(platform::FileHandle file) { return handles_.erase(file) ? 0 : EBADF; }

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  auto found = files_.find(from);
  if (found == files_.end()) return ENOENT;
  // Takes its own reference before the entry is erased. Erasing before storing also lets a rename
  // onto the same name keep the file.
  std::shared_ptr<File> file = found->second;
  files_.erase(found);
  files_[to] = std::move(file);
  return 0;
}

int MemoryFileSystem::remove(const std::string& path) { return files_.erase(path) ? 0 : ENOENT; }

platform::Result<std::string> MemoryFileSystem::current_directory() { return {"/", 0}; }

}  // namespace quipset::testsupport
