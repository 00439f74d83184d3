#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_names.h"
#include "platform/signals.h"

namespace quipset::platform {
namespace {

// A call cut short by a signal is made again, unless the signal asks the
// program to end: a read of a terminal or the wait for a lock could
// otherwise go on for ever after the flag is set.
bool again(int error) { return error == EINTR && pending_termination_signal() == 0; }

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  return info;
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<FileHandle> open_read(const std::string& path) override {
    // Non-blocking, so a FIFO or a device planted under a file's name
    // neither holds the open waiting for a writer nor a read waiting for
    // data (a regular file reads as ever).
    return open_with(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  }

  Result<FileHandle> create_new(const std::string& path, unsigned mode) override {
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }

  Result<std::size_t> read(FileHandle file, std::span<std::uint8_t> buffer) override {
    for (;;) {
      ssize_t n = ::read(file, buffer.data(), buffer.size());
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (!again(errno)) return {0, errno};
    }
  }

  int write(FileHandle file, std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(file, bytes.data(), bytes.size());
      if (n < 0) {
        if (again(errno)) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
  }

  int seek(FileHandle file, std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(LLONG_MAX)) return EINVAL;
    return ::lseek(file, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
  }

  Result<std::size_t> read_from(FileHandle file, std::uint64_t position,
                                std::span<std::uint8_t> buffer) override {
    if (position > static_cast<std::uint64_t>(LLONG_MAX)) return {0, EINVAL};
    for (;;) {
      ssize_t n = ::pread(file, buffer.data(), buffer.size(), static_cast<off_t>(position));
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (!again(errno)) return {0, errno};
    }
  }

  Result<std::size_t> copy(FileHandle from, std::uint64_t position, FileHandle to,
                           std::size_t length) override {
    if (position > static_cast<std::uint64_t>(LLONG_MAX)) return {0, EINVAL};
    auto at = static_cast<off_t>(position);
    for (;;) {
      ssize_t n = ::copy_file_range(from, &at, to, nullptr, length, 0);
      if (n >= 0) return {static_cast<std::size_t>(n), 0};
      if (!again(errno)) return {0, errno};
    }
  }

  Result<FileInfo> info(FileHandle file) override {
    struct stat st;
    if (::fstat(file, &st) != 0) return {{}, errno};
    return {info_of(st), 0};
  }

  Result<FileInfo> info(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {{}, errno};
    return {info_of(st), 0};
  }

  int set_mode(FileHandle file, unsigned mode) override {
    return ::fchmod(file, static_cast<mode_t>(mode)) != 0 ? errno : 0;
  }

  int set_owner(FileHandle file, std::uint32_t owner, std::uint32_t group) override {
    if (::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return 0;
    // As sed -i does: a user who may not give the file to its old owner
    // (or to a group of which they are no member) keeps it their own.
    if (errno == EPERM && ::geteuid() != 0) return 0;
    return errno;
  }

  int writable(const std::string& path) override {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
  }

  int sync(FileHandle file) override {
    for (;;) {
      if (::fsync(file) == 0) return 0;
      if (!again(errno)) return errno;
    }
  }

  int close(FileHandle file) override {
    // A close interrupted by a signal has still released the descriptor on
    // Linux; retrying could close a descriptor opened since.
    if (::close(file) == 0 || errno == EINTR) return 0;
    return errno;
  }

  int lock(FileHandle file) override {
    for (;;) {
      // The wait may last as long as another program holds the lock: a
      // termination signal that came before it ends it too, as one during
      // it does (EINTR), for the caller to act on.
      if (pending_termination_signal() != 0) return EINTR;
      if (::flock(file, LOCK_EX) == 0) return 0;
      if (!again(errno)) return errno;
    }
  }

  int try_lock(FileHandle file) override {
    for (;;) {
      if (::flock(file, LOCK_EX | LOCK_NB) == 0) return 0;
      if (!again(errno)) return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
  }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
  }

  int remove(const std::string& path) override { return ::unlink(path.c_str()) != 0 ? errno : 0; }

  Result<FileHandle> create_unnamed(const std::string& directory, unsigned mode) override {
    return open_with(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  }

  int link(FileHandle file, const std::string& path) override {
    // Through /proc, as linking the descriptor itself (AT_EMPTY_PATH) needs
    // a privilege most users lack; that is the way left without /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != ENOENT) return errno;
    return ::linkat(file, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0 ? errno : 0;
  }

  int sync_directory(const std::string& directory) override {
    Result<FileHandle> opened = open_with(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A directory that may be written but not read cannot be opened to be
    // synced; the write into it still stands.
    if (opened.error == EACCES) return 0;
    if (!opened.ok()) return opened.error;
    int error = sync(opened.value);
    ::close(opened.value);
    // EINVAL: a file system with no directory sync; there is nothing more
    // to make durable.
    return error == EINVAL ? 0 : error;
  }

  Result<std::vector<std::string>> names_in(const std::string& directory) override {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return {{}, errno};
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    if (error) return {{}, error};
    return {std::move(names), 0};
  }

  Result<const std::uint8_t*> map_read(FileHandle file, std::uint64_t offset,
                                       std::size_t size) override {
    if (size == 0 || offset > static_cast<std::uint64_t>(LLONG_MAX)) return {nullptr, EINVAL};
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, static_cast<off_t>(offset));
    if (at == MAP_FAILED) return {nullptr, errno};
    // Read through once: each fault maps the pages around it too.
    ::madvise(at, size, MADV_SEQUENTIAL);
    return {static_cast<const std::uint8_t*>(at), 0};
  }

  void unmap(const std::uint8_t* bytes, std::size_t size) override {
    ::munmap(const_cast<std::uint8_t*>(bytes), size);
  }

  bool maps_files() const override { return true; }

  Result<std::string> link_target(const std::string& path) override {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
      if (n < 0) return {{}, errno};
      if (static_cast<std::size_t>(n) < buffer.size()) {
        return {std::string(buffer.data(), static_cast<std::size_t>(n)), 0};
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  Result<std::string> current_directory() override {
    std::vector<char> buffer(4096);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) return {buffer.data(), 0};
      if (errno != ERANGE) return {{}, errno};
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  static Result<FileHandle> open_with(const std::string& path, int flags, unsigned mode) {
    for (;;) {
      int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
      if (fd >= 0) return {fd, 0};
      if (!again(errno)) return {-1, errno};
    }
  }
};

}  // namespace

Result<std::size_t> FileSystem::read_from(FileHandle file, std::uint64_t position,
                                          std::span<std::uint8_t> buffer) {
  if (int error = seek(file, position)) return {0, error};
  return read(file, buffer);
}

Result<std::size_t> FileSystem::copy(FileHandle, std::uint64_t, FileHandle, std::size_t) {
  return {0, ENOSYS};
}

Result<FileHandle> FileSystem::create_unnamed(const std::string&, unsigned) {
  return {-1, EOPNOTSUPP};
}

int FileSystem::link(FileHandle, const std::string&) { return EOPNOTSUPP; }

Result<std::string> FileSystem::link_target(const std::string&) { return {{}, EINVAL}; }

Result<std::string> resolve_links(FileSystem& files, const std::string& path) {
  constexpr int kMostLinks = 40;  // as the kernel follows
  std::string name = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    Result<std::string> target = files.link_target(name);
    if (target.error == EINVAL || target.error == ENOENT) return {name, 0};
    if (!target.ok()) return {{}, target.error};
    if (target.value.empty()) return {{}, ENOENT};
    if (target.value.front() == '/') {
      name = std::move(target.value);
    } else {
      const std::string directory = directory_of(name);
      name = directory == "." ? target.value
                              : (directory == "/" ? directory : directory + "/") + target.value;
    }
  }
  return {{}, ELOOP};
}

int FileSystem::set_owner(FileHandle, std::uint32_t, std::uint32_t) { return 0; }

int FileSystem::writable(const std::string&) { return 0; }

int FileSystem::sync_directory(const std::string&) { return 0; }

Result<std::vector<std::string>> FileSystem::names_in(const std::string&) { return {{}, ENOTDIR}; }

Result<const std::uint8_t*> FileSystem::map_read(FileHandle, std::uint64_t, std::size_t) {
  return {nullptr, ENODEV};
}

void FileSystem::unmap(const std::uint8_t*, std::size_t) {}

std::size_t mapping_alignment() {
  static const std::size_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
  }();
  return page;
}

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

FileSystem& posix_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quipset::platform
