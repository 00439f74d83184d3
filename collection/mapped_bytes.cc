/*
 * Serves views from a sliding mapping when one can be set up, and from the wrapped FileBytes
 * otherwise. The constructor makes the first choice; view() moves the window when a range falls
 * outside it, and read_at copies through view(), so both follow the one flag mapping_. Once a map
 * fails the flag stays false, and later calls go to the reads.
 */
#include "collection/mapped_bytes.h"

#include <algorithm>
#include <cstring>

namespace quipset::collection {

MappedBytes::MappedBytes(platform::FileSystem& files, const std::string& path,
                         std::unique_ptr<FileBytes> read)
    : files_(files), read_(std::move(read)) {
  const platform::FileInfo& opened = read_->info();
  // Any view must fit inside a window from the page it starts in.
  if (!files.maps_files() || !opened.regular || opened.size == 0 ||
      platform::mapping_alignment() > kWindow - kLongestView) {
    return;
  }
  const platform::Result<platform::FileHandle> handle = files.open_read(path);
  if (!handle.ok()) return;
  handle_ = handle.value;
  // The path may lead to another file by now, so the second handle is mapped only if it is the
  // file read_ holds, at the same size.
  const platform::Result<platform::FileInfo> again = files.info(handle_);
  if (!again.ok() || !platform::same_file(again.value, opened) || again.value.size != opened.size) {
    return;
  }
  window_.emplace(files, handle_, opened.size, kWindow);
  mapping_ = window_->map(0, 0) == 0;
}

MappedBytes::~MappedBytes() {
  window_.reset();
  if (handle_ >= 0) files_.close(handle_);
}

int MappedBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (!mapping_) return read_->read_at(offset, out);
  // Subtracting avoids an overflow of offset plus length: at size 10, 3 bytes from 8 fail, as 3 >
  // 2.
  if (offset > size() || out.size() > size() - offset) return EINVAL;
  while (!out.empty()) {
    // A view is limited in length, so 70000 bytes are copied as 65537 and then 4463.
    const std::size_t n = std::min(out.size(), kLongestView);
    const platform::Result<std::string_view> bytes = view(offset, n);
    if (!bytes.ok()) return bytes.error;
    std::memcpy(out.data(), bytes.value.data(), n);
    out = out.subspan(n);
    offset += n;
  }
  return 0;
}

platform::Result<std::string_view> MappedBytes::view(std::uint64_t offset, std::size_t length) {
  if (mapping_ && !window_->holds(offset, length)) {
    if (length > kLongestView || offset > size() || length > size() - offset) {
      return {{}, EINVAL};
    }
    mapping_ = window_->map(offset, length) == 0;
  }
  if (!mapping_) return read_->view(offset, length);
  return {std::string_view(reinterpret_cast<const char*>(window_->at(offset)), length), 0};
}

}  // namespace quipset::collection
