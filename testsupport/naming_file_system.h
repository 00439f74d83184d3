// A file layer that passes every operation on and keeps its name, with the
// file it concerns, so a failing one can be told apart from the others.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

// Names as "write (new)", "open_read BOOT.LOG", "stat q.txt" (info by path),
// "fstat q.txt" (info of an open file), "rename (temporary) to q.TAG", ... A
// file being written is "(new)" and a temporary name "(temporary)", as the
// name is random.
class NamingFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::vector<std::string> log;
  // Called with each name before the operation is passed on.
  std::function<void(const std::string&)> before;

  platform::Result<platform::FileHandle> open_read(const std::string& path) override;
  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override;
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override;
  int write(platform::FileHandle file, std::span<const std::uint8_t> bytes) override;
  int seek(platform::FileHandle file, std::uint64_t position) override;
  platform::Result<platform::FileInfo> info(platform::FileHandle file) override;
  platform::Result<platform::FileInfo> info(const std::string& path) override;
  int set_mode(platform::FileHandle file, unsigned mode) override;
  int set_owner(platform::FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  int writable(const std::string& path) override;
  int sync(platform::FileHandle file) override;
  int close(platform::FileHandle file) override;
  int lock(platform::FileHandle file) override;
  int try_lock(platform::FileHandle file) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  platform::Result<std::string> current_directory() override;
  platform::Result<platform::FileHandle> create_unnamed(const std::string& directory,
                                                        unsigned mode) override;
  int link(platform::FileHandle file, const std::string& path) override;
  int sync_directory(const std::string& directory) override;

 private:
  void note(std::string name);
  platform::Result<platform::FileHandle> remember(platform::Result<platform::FileHandle> opened,
                                                  const std::string& name);

  std::map<platform::FileHandle, std::string> names_;
};

}  // namespace quipset::testsupport
