/*
 * Each override builds a line from the operation and the file or path it concerns, hands it to
 * note(), and only then calls the base class, so an operation that fails is in the log too. A
 * handle says nothing about its file, so remember() stores a name for each one that is opened or
 * created, and the operations on handles look it up in names_.
 */
#include "testsupport/naming_file_system.h"

#include <utility>

#include "platform/replacement_file.h"

namespace quipset::testsupport {
namespace {

std::string shown(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Without a slash the whole path is the name. Only the last component is tested, so "d/q.txt" is
  // judged by "q.txt" but comes back in full.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::is_temporary_name(name) ? "(temporary)" : path;
}

}  // namespace

platform::Result<platform::FileHandle> NamingFileSystem::open_read(const std::string& path) {
  note("open_read " + path);
  return remember(ForwardingFileSystem::open_read(path), path);
}

platform::Result<platform::FileHandle> NamingFileSystem::create_new(const std::string& path,
                                                                    unsigned mode) {
  note("create_new " + shown(path));
  // The handle is called "(new)" whatever its path, and a later rename or link does not change
  // that: its lines read "write (new)" to the end.
  return remember(ForwardingFileSystem::create_new(path, mode), "(new)");
}

platform::Result<std::size_t> NamingFileSystem::read(platform::FileHandle file,
                                                     std::span<std::uint8_t> buffer) {
  // A handle that remember() never saw gets an empty entry from operator[], and the line then ends
  // after "read ".
  note("read " + names_[file]);
  return ForwardingFileSystem::read(file, buffer);
}

int NamingFileSystem::write(platform::FileHandle file, std::span<const std::uint8_t> bytes) {
  note("write " + names_[file]);
  return ForwardingFileSystem::write(file, bytes);
}

int NamingFileSystem::seek(platform::FileHandle file, std::uint64_t position) {
  note("seek " + names_[file]);
  return ForwardingFileSystem::seek(file, position);
}

platform::Result<platform::FileInfo> NamingFileSystem::info(platform::FileHandle file) {
  note("fstat " + names_[file]);
  return ForwardingFileSystem::info(file);
}

platform::Result<platform::FileInfo> NamingFileSystem::info(const std::string& path) {
  note("stat " + path);
  return ForwardingFileSystem::info(path);
}

int NamingFileSystem::set_mode(platform::FileHandle file, unsigned mode) {
  note("set_mode " + names_[file]);
  return ForwardingFileSystem::set_mode(file, mode);
}

int NamingFileSystem::set_owner(platform::FileHandle file, std::uint32_t owner,
                                std::uint32_t group) {
  note("set_owner " + names_[file]);
  return ForwardingFileSystem::set_owner(file, owner, group);
}

int NamingFileSystem::writable(const std::string& path) {
  note("writable " + path);
  return ForwardingFileSystem::writable(path);
}

int NamingFileSystem::sync(platform::FileHandle file) {
  note("sync " + names_[file]);
  return ForwardingFileSystem::sync(file);
}

int NamingFileSystem::close(platform::FileHandle file) {
  note("close " + names_[file]);
  return ForwardingFileSystem::close(file);
}

int NamingFileSystem::lock(platform::FileHandle file) {
  note("lock " + names_[file]);
  return ForwardingFileSystem::lock(file);
}

int NamingFileSystem::try_lock(platform::FileHandle file) {
  note("lock " + names_[file]);
  return ForwardingFileSystem::try_lock(file);
}

int NamingFileSystem::rename(const std::string& from, const std::string& to) {
  // Only the old name is shortened; the new one is logged in full.
  note("rename " + shown(from) + " to " + to);
  return ForwardingFileSystem::rename(from, to);
}

int NamingFileSystem::remove(const std::string& path) {
  note("remove " + shown(path));
  return ForwardingFileSystem::remove(path);
}

platform::Result<std::string> NamingFileSystem::current_directory() {
  note("current_directory");
  return ForwardingFileSystem::current_directory();
}

void NamingFileSystem::note(std::string name) {
  // The name is stored before the hook runs, so if `before` throws, the operation is in the log
  // but was not passed on. The reference given to the hook points into log and holds only until
  // log grows.
  log.push_back(std::move(name));
  if (before) before(log.back());
}

platform::Result<platform::FileHandle> NamingFileSystem::remember(
    platform::Result<platform::FileHandle> opened, const std::string& name) {
  // A failed open has no handle to name. Entries outlive close(), so a handle number used again
  // gets its new name here.
  if (opened.ok()) names_[opened.value] = name;
  return opened;
}

platform::Result<platform::FileHandle> NamingFileSystem::create_unnamed(
    const std::string& directory, unsigned mode) {
  note("create_unnamed " + directory);
  return remember(ForwardingFileSystem::create_unnamed(directory, mode), "(new)");
}

int NamingFileSystem::link(platform::FileHandle file, const std::string& path) {
  // The handle's name is looked up, not changed: after the link it is still "(new)".
  note("link " + names_[file] + " to " + shown(path));
  return ForwardingFileSystem::link(file, path);
}

int NamingFileSystem::sync_directory(const std::string& directory) {
  note("sync_directory " + directory);
  return ForwardingFileSystem::sync_directory(directory);
}

}  // namespace quipset::testsupport
