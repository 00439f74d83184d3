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

  console::Result<console::FileHandle> open_read(const std::string& path) override;
  console::Result<console::FileHandle> create_new(const std::string& path, unsigned mode) override;
  console::Result<std::size_t> read(console::FileHandle file,
                                    std::span<std::uint8_t> buffer) override;
  int write(console::FileHandle file, std::span<const std::uint8_t> bytes) override;
  int seek(console::FileHandle file, std::uint64_t position) override;
  console::Result<console::FileInfo> info(console::FileHandle file) override;
  console::Result<console::FileInfo> info(const std::string& path) override;
  int set_mode(console::FileHandle file, unsigned mode) override;
  int sync(console::FileHandle file) override;
  int close(console::FileHandle file) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  console::Result<std::string> current_directory() override;
  console::Result<console::FileHandle> create_unnamed(const std::string& directory,
                                                      unsigned mode) override;
  int link(console::FileHandle file, const std::string& path) override;
  int sync_directory(const std::string& directory) override;

 private:
  void note(std::string name);
  console::Result<console::FileHandle> remember(console::Result<console::FileHandle> opened,
                                                const std::string& name);

  std::map<console::FileHandle, std::string> names_;
};

}  // namespace quipset::testsupport
