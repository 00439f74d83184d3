/*
 * Keeps part of a file mapped read-only and lets reading go on when a page of it vanishes. map()
 * chooses a page-aligned start, drops the old window, maps the new one and hands its address range
 * to watch(). The SIGBUS handler compares a fault with that range, puts zeros there and raises a
 * flag, which faulted() and found_cut_short() read later. Range, flag and saved action belong to
 * the process, not to an object.
 */
#include "platform/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace quipset::platform {
namespace {

std::atomic<std::uintptr_t> watched_from{0};
std::atomic<std::uintptr_t> watched_to{0};
std::atomic<std::uintptr_t> page_size{4096};
volatile std::sig_atomic_t faulted_flag = 0;
struct sigaction before;
bool installed = false;

void on_bus_error(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // A positive si_code means the kernel raised the signal for an access; kill() and raise() give
  // zero or less.
  if (info->si_code > 0 && at >= watched_from.load() && at < watched_to.load()) {
    const std::uintptr_t page = page_size.load();
    // MAP_FIXED replaces the lost page in place, so the access retried on return reads zeros.
    void* zeros = ::mmap(reinterpret_cast<void*>(at - at % page), page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      faulted_flag = 1;
      errno = saved_errno;
      return;
    }
  }
  // Not the mapping's: as though this handler were not there. A fault comes
  // again as the access is made again; a signal sent is sent again.
  ::sigaction(SIGBUS, &before, nullptr);
  // SIGBUS is blocked while its handler runs, so this one stays pending until the return and then
  // meets the restored action.
  if (info->si_code <= 0) ::raise(signal);
  errno = saved_errno;
}

// Watches the `size` bytes at `from`, the window mapped now.
void watch(const std::uint8_t* from, std::size_t size) {
  if (!installed) {
    page_size.store(mapping_alignment());
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &before) == 0;
  }
  watched_from.store(reinterpret_cast<std::uintptr_t>(from));
  watched_to.store(reinterpret_cast<std::uintptr_t>(from) + size);
}

// No window mapped any more: the handler before is back.
void stop_watching() {
  watched_from.store(0);
  watched_to.store(0);
  if (installed) ::sigaction(SIGBUS, &before, nullptr);
  installed = false;
}

}  // namespace

MappedWindow::MappedWindow(FileSystem& files, FileHandle file, std::uint64_t size,
                           std::size_t window)
    : files_(files), file_(file), size_(size), window_size_(window) {}

int MappedWindow::map(std::uint64_t offset, std::size_t length) {
  const std::size_t page = mapping_alignment();
  if (window_size_ <= page || length > window_size_ - page || offset > size_ ||
      length > size_ - offset) {
    return EINVAL;
  }
  std::uint64_t start = offset;
  if (window_ && offset < from_) {
    const std::uint64_t end = offset + length;
    // With a window of 1048576 and pages of 4096, 9 bytes at 1048577 end at 1048586; start is
    // 4106, rounded down to 4096, and the window still reaches past the view.
    start = end > window_size_ - page ? end - (window_size_ - page) : 0;
  }
  unmap();
  const std::uint64_t from = start - start % page;
  const auto mapped = static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, size_ - from));
  if (mapped == 0) return EINVAL;
  const Result<const std::uint8_t*> got = files_.map_read(file_, from, mapped);
  if (!got.ok()) return got.error;
  // Cleared for the object's first window only, so a fault in an earlier window still counts after
  // later ones.
  if (!mapped_once_) faulted_flag = 0;
  mapped_once_ = true;
  window_ = got.value;
  from_ = from;
  mapped_ = mapped;
  watch(window_, mapped_);
  return 0;
}

bool MappedWindow::faulted() const { return mapped_once_ && faulted_flag; }

int MappedWindow::found_cut_short() {
  if (!mapped_once_) return 0;
  if (faulted_flag) return EIO;
  const Result<FileInfo> now = files_.info(file_);
  if (!now.ok()) return now.error;
  return now.value.size < size_ ? EIO : 0;
}

void MappedWindow::unmap() {
  if (!window_) return;
  // Must come before the unmapping: the handler could otherwise put zeros over addresses already
  // given back.
  stop_watching();
  files_.unmap(window_, mapped_);
  window_ = nullptr;
  mapped_ = 0;
}

}  // namespace quipset::platform
