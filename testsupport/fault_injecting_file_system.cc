/*
 * Each override first asks next() whether the plan fails this operation, and if so returns that
 * error without calling the wrapped layer, so nothing there changes. Otherwise the call goes to
 * inner() with the same arguments and its own result, error included, comes back. An override
 * takes exactly one number from the plan per call, so operation n means the same call in two runs
 * only while both make the same calls in the same order. Close differs: it acts first and asks
 * afterwards.
 */
#include "testsupport/fault_injecting_file_system.h"

namespace quipset::testsupport {

using platform::FileHandle;
using platform::FileInfo;
using platform::Result;

Result<FileHandle> FaultInjectingFileSystem::open_read(const std::string& path) {
  // An error of 0 in the plan's place would let the open through, even though the plan has fired.
  if (int e = next()) return {-1, e};
  return inner().open_read(path);
}

Result<FileHandle> FaultInjectingFileSystem::create_new(const std::string& path, unsigned mode) {
  if (int e = next()) return {-1, e};
  return inner().create_new(path, mode);
}

Result<std::size_t> FaultInjectingFileSystem::read(FileHandle file,
                                                   std::span<std::uint8_t> buffer) {
  // The buffer is neither filled nor cleared, and the file position stays where it was.
  if (int e = next()) return {0, e};
  return inner().read(file, buffer);
}

int FaultInjectingFileSystem::write(FileHandle file, std::span<const std::uint8_t> bytes) {
  // None of `bytes` reaches the file: an injected failure never leaves a partial write.
  if (int e = next()) return e;
  return inner().write(file, bytes);
}

int FaultInjectingFileSystem::seek(FileHandle file, std::uint64_t position) {
  if (int e = next()) return e;
  return inner().seek(file, position);
}

Result<FileInfo> FaultInjectingFileSystem::info(FileHandle file) {
  if (int e = next()) return {{}, e};
  return inner().info(file);
}

Result<FileInfo> FaultInjectingFileSystem::info(const std::string& path) {
  if (int e = next()) return {{}, e};
  return inner().info(path);
}

int FaultInjectingFileSystem::set_mode(FileHandle file, unsigned mode) {
  if (int e = next()) return e;
  return inner().set_mode(file, mode);
}

int FaultInjectingFileSystem::set_owner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  if (int e = next()) return e;
  return inner().set_owner(file, owner, group);
}

int FaultInjectingFileSystem::writable(const std::string& path) {
  if (int e = next()) return e;
  return inner().writable(path);
}

int FaultInjectingFileSystem::lock(FileHandle file) {
  if (int e = next()) return e;
  return inner().lock(file);
}

int FaultInjectingFileSystem::try_lock(FileHandle file) {
  if (int e = next()) return e;
  return inner().try_lock(file);
}

int FaultInjectingFileSystem::sync(FileHandle file) {
  if (int e = next()) return e;
  return inner().sync(file);
}

int FaultInjectingFileSystem::close(FileHandle file) {
  // A failed close still releases the descriptor, as close(2) does.
  int real = inner().close(file);
  // Asked after the real close, so the handle is gone whichever error is returned, and an injected
  // error hides the real one. Asking first would leak a handle at each injected failure.
  if (int e = next()) return e;
  return real;
}

int FaultInjectingFileSystem::rename(const std::string& from, const std::string& to) {
  // On a fault `from` keeps its name and whatever `to` held stays.
  if (int e = next()) return e;
  return inner().rename(from, to);
}

Result<std::string> FaultInjectingFileSystem::current_directory() {
  if (int e = next()) return {{}, e};
  return inner().current_directory();
}

Result<FileHandle> FaultInjectingFileSystem::create_unnamed(const std::string& directory,
                                                            unsigned mode) {
  if (int e = next()) return {-1, e};
  return inner().create_unnamed(directory, mode);
}

int FaultInjectingFileSystem::link(FileHandle file, const std::string& path) {
  if (int e = next()) return e;
  return inner().link(file, path);
}

int FaultInjectingFileSystem::sync_directory(const std::string& directory) {
  // A rename or link made earlier has already taken effect in the inner layer, so the caller sees
  // an error with the new name in place.
  if (int e = next()) return e;
  return inner().sync_directory(directory);
}

platform::Result<std::vector<std::string>> FaultInjectingFileSystem::names_in(
    const std::string& directory) {
  if (int e = next()) return {{}, e};
  return inner().names_in(directory);
}

platform::Result<std::string> FaultInjectingFileSystem::link_target(const std::string& path) {
  if (int e = next()) return {{}, e};
  return inner().link_target(path);
}

}  // namespace quipset::testsupport
