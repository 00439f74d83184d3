// Bytes held in memory as a collection reader reads a file's: the readers
// of a Quipset file tested on files built in memory, and on reads that fail
// where a test says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "collection/file_bytes.h"

namespace quipset::testsupport {

class MemoryBytes final : public collection::ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  platform::Result<std::string_view> view(std::uint64_t offset, std::size_t length) override;

 private:
  std::string bytes_;
};

// Bytes in memory whose reads fail with EIO once they reach past `from`
// (all of them from 0; none from the size on). It has no view of its own,
// so a view goes through ByteSource's copy.
class FailingBytes final : public collection::ByteSource {
 public:
  FailingBytes(std::string_view bytes, std::uint64_t from) : inner_(bytes), from_(from) {}
  std::uint64_t size() const override { return inner_.size(); }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  MemoryBytes inner_;
  std::uint64_t from_;
};

}  // namespace quipset::testsupport
