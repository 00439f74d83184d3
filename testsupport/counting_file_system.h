// A file layer that passes every operation on and counts it: the calls of
// each operation and the bytes read and written, in all and on each path.
// An open file counts on the path it was opened or created under (or, once
// linked, the name it was given; an unnamed one on its directory).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class CountingFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // By the operation's name in platform::FileSystem: "open_read", "read",
  // "lock", "rename" (on the path renamed from), ...; a failed call counts
  // too, and the bytes are those a read returned or a write was given.
  long calls(const std::string& operation) const;
  long calls(const std::string& operation, const std::string& path) const;
  std::uint64_t bytes(const std::string& operation) const;
  std::uint64_t bytes(const std::string& operation, const std::string& path) const;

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
  platform::Result<std::vector<std::string>> names_in(const std::string& directory) override;

 private:
  struct Counts {
    long calls = 0;
    std::uint64_t bytes = 0;
  };
  void count(const std::string& operation, const std::string& path, std::uint64_t bytes = 0);
  const std::string& path_of(platform::FileHandle file) const;
  platform::Result<platform::FileHandle> remember(platform::Result<platform::FileHandle> opened,
                                                  const std::string& path);

  std::map<std::pair<std::string, std::string>, Counts> counts_;  // by operation and path
  std::map<platform::FileHandle, std::string> paths_;
};

}  // namespace quipset::testsupport
