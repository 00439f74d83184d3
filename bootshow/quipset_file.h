// The Quipset file as the displayer reads it: a few pieces at given
// offsets. Every read is bounded by the size the file had when it was
// opened, in 64 bits, so a damaged index entry can never send a read past
// the end of the file. Bytes the file does not hold are simply not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/files.h"

namespace quipset::bootshow {

class QuipsetFile {
 public:
  explicit QuipsetFile(console::FileSystem& files) : files_(files) {}
  ~QuipsetFile() { close(); }
  QuipsetFile(const QuipsetFile&) = delete;
  QuipsetFile& operator=(const QuipsetFile&) = delete;

  // Returns an errno value, 0 on success. A directory cannot be opened
  // (EISDIR), as on DOS.
  int open(const std::string& path);
  void close();

  // Reads up to `buffer.size()` bytes at `offset`; returns how many were
  // read: fewer at the end of the file, 0 past it or on a read error.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);

  std::uint64_t size() const { return size_; }
  // The open file's, as the file system knows it.
  const console::FileInfo& info() const { return info_; }

 private:
  console::FileSystem& files_;
  console::FileHandle handle_ = -1;
  std::uint64_t size_ = 0;
  console::FileInfo info_;
};

// Whether the 14 bytes at offset 2 are the Quipset signature. A file too
// short to hold them fails.
bool has_signature(QuipsetFile& file);

}  // namespace quipset::bootshow
