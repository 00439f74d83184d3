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

#include "console/files.h"

namespace quipset::testsupport {

using Bytes = std::vector<std::uint8_t>;

class MemoryFileSystem final : public console::FileSystem {
 public:
  void put(const std::string& path, Bytes bytes, unsigned mode = 0644);
  std::optional<Bytes> get(const std::string& path) const;
  // Every name held, in order.
  std::vector<std::string> names() const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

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

  console::Result<console::FileHandle> open(std::shared_ptr<File> file, bool writable);
  Open* find(console::FileHandle file);

  // A file stays alive while a handle holds it, even once renamed over or
  // removed, as on POSIX.
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<console::FileHandle, Open> handles_;
  console::FileHandle next_handle_ = 3;
};

}  // namespace quipset::testsupport
