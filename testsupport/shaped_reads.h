// A file layer whose reads of a file go as a test shapes them: the k-th
// read since the file was opened hands out at most chunks[k] bytes (the
// chunks taken round), as a pipe may hand a file over, and from the
// failing_from-th read on each one fails with EIO.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

struct ReadShape {
  std::vector<std::size_t> chunks;  // none: each read as long as asked
  int failing_from = 0;             // counted from 1; 0 for none
};

class ShapedReads final : public ForwardingFileSystem {
 public:
  ShapedReads(platform::FileSystem& inner, ReadShape shape)
      : ForwardingFileSystem(inner), shape_(std::move(shape)) {}

  platform::Result<platform::FileHandle> open_read(const std::string& path) override {
    reads_ = 0;
    return ForwardingFileSystem::open_read(path);
  }
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override {
    const std::size_t k = reads_++;
    if (shape_.failing_from > 0 && k + 1 >= static_cast<std::size_t>(shape_.failing_from)) {
      return {0, EIO};
    }
    if (!shape_.chunks.empty()) {
      buffer = buffer.first(std::min(buffer.size(), shape_.chunks[k % shape_.chunks.size()]));
    }
    return ForwardingFileSystem::read(file, buffer);
  }

 private:
  ReadShape shape_;
  std::size_t reads_ = 0;
};

}  // namespace quipset::testsupport
