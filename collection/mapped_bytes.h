// A file's bytes read through FileBytes and, where the file layer maps
// files, mapped a window at a time from a second handle on the same file,
// the window moved on as the views go past it: a reader that goes through
// the file once looks at the bytes where they lie, with no copy, and no
// more of the file is mapped at a time than the window (a page mapped
// counts as the process's memory). A window that fails to map leaves the
// rest to the reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collection/file_bytes.h"
#include "platform/files.h"
#include "platform/mapped_window.h"

namespace quipset::collection {

class MappedBytes : public ByteSource {
 public:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;

  // `read` is the file `path` opened.
  MappedBytes(platform::FileSystem& files, const std::string& path,
              std::unique_ptr<FileBytes> read);
  ~MappedBytes() override;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  std::uint64_t size() const override { return read_->size(); }
  const platform::FileInfo& info() const { return read_->info(); }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  platform::Result<std::string_view> view(std::uint64_t offset, std::size_t length) override;
  int read_aside(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return read_->read_aside(offset, out);
  }
  int copy_to(std::uint64_t offset, std::uint64_t length, platform::ReplacementFile& out) override {
    return read_->copy_to(offset, length, out);
  }

  // Whether the bytes come from a mapping (else from reads).
  bool mapped() const { return mapping_; }
  // Whether a page mapped has faulted (the file cut short under the
  // mapping): what was looked at since may be zeros. Cheap: asked for
  // every record.
  bool faulted() const { return window_ && window_->faulted(); }
  // EIO once the file is found cut short under a window mapped, else 0:
  // asked once the reader is done. Reads say their own failures.
  int found_cut_short() { return window_ ? window_->found_cut_short() : 0; }

 private:
  platform::FileSystem& files_;
  const std::unique_ptr<FileBytes> read_;
  platform::FileHandle handle_ = -1;
  std::optional<platform::MappedWindow> window_;
  bool mapping_ = false;
};

}  // namespace quipset::collection
