// Bytes of a file read again, ahead of where they are asked for while the
// asks go forward through it, as they do where collections much alike are
// held up against each other: one read then serves the records of many
// taglines. An ask elsewhere reads what it asks alone, so that asks spread
// over a file cost no more than they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "platform/files.h"

namespace quipset::collection {

class ReadAhead {
 public:
  explicit ReadAhead(ByteSource& bytes) : bytes_(&bytes) {}

  // The `length` bytes of the file from `offset` on, valid until the next
  // read; fails as ByteSource::read_aside does (EINVAL past the file's
  // size). The window the walk of a file keeps is left as it was.
  platform::Result<std::string_view> read(std::uint64_t offset, std::size_t length);

  ByteSource& source() const { return *bytes_; }

  static constexpr std::size_t kAhead = 64 * 1024;
  // How far past what is held an ask may be and still read ahead.
  static constexpr std::size_t kNear = 4 * 1024;

 private:
  ByteSource* bytes_;
  std::vector<std::uint8_t> held_;
  std::uint64_t start_ = 0;
};

}  // namespace quipset::collection
