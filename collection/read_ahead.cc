#include "collection/read_ahead.h"

#include <algorithm>
#include <cerrno>

namespace quipset::collection {

platform::Result<std::string_view> ReadAhead::read(std::uint64_t offset, std::size_t length) {
  const std::uint64_t size = bytes_->size();
  if (offset > size || length > size - offset) return {{}, EINVAL};
  if (offset < start_ || offset + length > start_ + held_.size()) {
    // At or just past what is held: on ahead. Asks spread further apart
    // read what they ask alone, as reading ahead would read for nothing.
    const bool forward =
        !held_.empty() && offset >= start_ && offset <= start_ + held_.size() + kNear;
    const std::uint64_t want =
        forward ? std::min<std::uint64_t>(std::max(length, kAhead), size - offset) : length;
    held_.resize(static_cast<std::size_t>(want));
    if (int error = bytes_->read_aside(offset, held_)) {
      held_.clear();
      return {{}, error};
    }
    start_ = offset;
  }
  return {std::string_view(reinterpret_cast<const char*>(held_.data()) +
                               static_cast<std::size_t>(offset - start_),
                           length),
          0};
}

}  // namespace quipset::collection
