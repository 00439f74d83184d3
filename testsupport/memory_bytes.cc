/*
 * Bounds-checked reads from a string in memory, and a source that adds a failing region to them.
 */
#include "testsupport/memory_bytes.h"

#include <algorithm>
#include <cerrno>

namespace quipset::testsupport {

int MemoryBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // The offset is tested first so that the subtraction cannot wrap; offset plus size could.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return EINVAL;
  std::copy_n(bytes_.data() + offset, out.size(), out.data());  // also for an empty span
  return 0;
}

platform::Result<std::string_view> MemoryBytes::view(std::uint64_t offset, std::size_t length) {
  if (length > kLongestView || offset > bytes_.size() || length > bytes_.size() - offset) {
    return {{}, EINVAL};
  }
  // Points into bytes_, so it must not outlive this object.
  return {std::string_view(bytes_).substr(static_cast<std::size_t>(offset), length), 0};
}

int FailingBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // A range outside the bytes is refused as MemoryBytes refuses it.
  const bool inside = offset <= size() && out.size() <= size() - offset;
  // With 10 bytes and from_ 4, reading 4 bytes at 0 succeeds, at 2 gives EIO, and at 8 EINVAL.
  return inside && offset + out.size() > from_ ? EIO : inner_.read_at(offset, out);
}

}  // namespace quipset::testsupport
