// A file system held in memory: the programs run through their file layer
// against it with no disk and nothing left behind, thousands of times a
// second in the fuzz targets and benchmarks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quipset::testsupport {

using Bytes = std::vector<std::uint8_t>;

class MemoryFileSystem final : public platform::FileSystem {
 public:
  void put(const std::string& path, Bytes bytes, unsigned mode = 0644);
  std::optional<Bytes> get(const std::string& path) const;
  // Every name held, in order.
  std::vector<std::string> names() const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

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
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  platform::Result<std::string> current_directory() override;

 private:
  struct File {
    Bytes bytes;
    unsigned mode = 0644;
  };
  struct Open {
    std::shared_ptr<File> file;
    std::uint64_t position = 0;
    bool writable = false;
  };

  platform::Result<platform::FileHandle> open(std::shared_ptr<File> file, bool writable);
  Open* find(platform::FileHandle file);

  // A file stays alive while a handle holds it, even once renamed over or
  // removed, as on POSIX.
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<platform::FileHandle, Open> handles_;
  platform::FileHandle next_handle_ = 3;
};

}  // namespace quipset::testsupport
