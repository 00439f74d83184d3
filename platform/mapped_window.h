// A file mapped read-only a window at a time, guarded against the file's
// being cut short under the mapping: for a reader that goes through a large
// file once, where the file layer maps files (FileSystem::maps_files()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace quipset::platform {

// While a window is mapped, a page of it wholly past the file's end (the
// file cut short by another program since it was opened) faults with SIGBUS
// where a read would fail. The handler puts a page of zeros where that page
// was, so that the access goes on, and marks the mapping faulted: whatever
// the reader made of the bytes from then on is to be thrown away, and the
// read ends as one that failed (found_cut_short()). The handler is installed
// only while a window is mapped (one window at a time in the process: the
// programs have one thread); a SIGBUS of another address, or one another
// process sends, goes where it went before.
class MappedWindow {
 public:
  // Maps from `file`, open for reading, of `size` bytes at its open, no
  // more than `window` bytes at a time. The handle stays the caller's.
  MappedWindow(FileSystem& files, FileHandle file, std::uint64_t size, std::size_t window);
  ~MappedWindow() { unmap(); }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // Maps a window that holds the `length` bytes at `offset`: from the page
  // `offset` lies in, or, where the views go back (a reader jumping back),
  // ending a page past the view, so that the views before it fall in the
  // window too. The view must lie inside the size and be no longer than
  // the window less a page. Returns an errno value, 0 on success; a window
  // that fails leaves none mapped.
  int map(std::uint64_t offset, std::size_t length);
  // Whether the window mapped now holds the `length` bytes at `offset`.
  bool holds(std::uint64_t offset, std::size_t length) const {
    return window_ != nullptr && offset >= from_ && offset - from_ <= mapped_ &&
           length <= mapped_ - (offset - from_);
  }
  // The byte at `offset`, inside the window mapped now.
  const std::uint8_t* at(std::uint64_t offset) const { return window_ + (offset - from_); }

  // Whether a page mapped has faulted since the first window, as a page
  // wholly past the file's end does once the file is cut short: cheap
  // enough to ask for every record.
  bool faulted() const;
  // EIO once the file is found cut short under a window mapped (a page of
  // it faulted, or the file is shorter now than at the open: the bytes of
  // its last page past the end read as zeros), else 0 or the error of
  // looking. Asked once the reader is done.
  int found_cut_short();

  void unmap();

 private:
  FileSystem& files_;
  const FileHandle file_;
  const std::uint64_t size_;
  const std::size_t window_size_;
  bool mapped_once_ = false;
  const std::uint8_t* window_ = nullptr;
  std::uint64_t from_ = 0;
  std::size_t mapped_ = 0;
};

}  // namespace quipset::platform
