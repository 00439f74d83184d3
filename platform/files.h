// The file layer: the few file operations the programs use, behind a narrow
// interface, so tests can make any one of them fail. Errors are errno values
// (0 for success); nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quipset::platform {

using FileHandle = int;

template <class T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

struct FileInfo {
  std::uint64_t size = 0;
  unsigned mode = 0;  // permission bits
  bool regular = false;
  bool directory = false;
  // The owner and group; 0 and 0 where a file layer does not keep them.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // Which file it is, as the file system knows it; 0 and 0 where a file
  // layer cannot say.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether two infos are of one file (one name and another, a hard link, a
// symlink to it). Never true where either cannot say which file it is.
bool same_file(const FileInfo& a, const FileInfo& b);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens for reading without ever waiting: a FIFO opens at once, reads as
  // empty without a writer and fails with EAGAIN where a read would wait.
  virtual Result<FileHandle> open_read(const std::string& path) = 0;
  // Creates a new file for writing: fails with EEXIST if the name exists,
  // never follows a symlink (O_CREAT | O_EXCL | O_NOFOLLOW).
  virtual Result<FileHandle> create_new(const std::string& path, unsigned mode) = 0;
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  virtual Result<std::size_t> read(FileHandle file, std::span<std::uint8_t> buffer) = 0;
  // Writes all of `bytes` or fails (a short write fails with ENOSPC).
  virtual int write(FileHandle file, std::span<const std::uint8_t> bytes) = 0;
  virtual int seek(FileHandle file, std::uint64_t position) = 0;
  // Reads up to `buffer.size()` bytes from `position` on (pread); 0 at the
  // end of the file. The file's position may move: a file layer without
  // such reads seeks, then reads.
  virtual Result<std::size_t> read_from(FileHandle file, std::uint64_t position,
                                        std::span<std::uint8_t> buffer);
  // Copies up to `length` bytes of `from`, from `position` on, to `to` at
  // its position, which moves past them, without the bytes passing through
  // this process (copy_file_range): the count copied, 0 at the end of
  // `from`. Fails where the file layer or the file systems make no such
  // copy (ENOSYS by default, EXDEV, EINVAL, EOPNOTSUPP): the caller then
  // reads and writes.
  virtual Result<std::size_t> copy(FileHandle from, std::uint64_t position, FileHandle to,
                                   std::size_t length);
  virtual Result<FileInfo> info(FileHandle file) = 0;
  virtual Result<FileInfo> info(const std::string& path) = 0;
  virtual int set_mode(FileHandle file, unsigned mode) = 0;
  // Gives the open file `owner` and `group` (fchown). A process that may
  // not give a file away (EPERM, as any but root) leaves it as it is and
  // succeeds; only root's failures are returned. A file layer without
  // owners has nothing to do.
  virtual int set_owner(FileHandle file, std::uint32_t owner, std::uint32_t group);
  // 0 when this process may write the file at `path` (access(W_OK) with
  // its effective ids), else why not (EACCES, EROFS, ENOENT, ...). A file
  // layer without permissions lets every file be written.
  virtual int writable(const std::string& path);
  virtual int sync(FileHandle file) = 0;
  virtual int close(FileHandle file) = 0;
  // Waits for an exclusive advisory lock on the open file, held until the
  // file is closed. A termination signal (platform/signals.h) received
  // before or during the wait ends it with EINTR. A file system that no
  // other process shares needs none.
  virtual int lock(FileHandle file) {
    (void)file;
    return 0;
  }
  // Takes the lock lock() waits for only if no other holds it: 0, or
  // EWOULDBLOCK while another does. A file system that no other process
  // shares never finds it held.
  virtual int try_lock(FileHandle file) { return lock(file); }
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int remove(const std::string& path) = 0;
  virtual Result<std::string> current_directory() = 0;

  // Creates a file with no name in `directory` for writing (O_TMPFILE), to
  // be named only once complete. Fails with EOPNOTSUPP, EISDIR or EINVAL
  // where the file system has no such files, as a file layer without them
  // does by default.
  virtual Result<FileHandle> create_unnamed(const std::string& directory, unsigned mode);
  // Gives a file made by create_unnamed a name; EEXIST if the name exists.
  virtual int link(FileHandle file, const std::string& path);
  // Makes the directory's entries (a rename into it) survive a power cut.
  // A file layer with nothing to make durable succeeds by default.
  virtual int sync_directory(const std::string& directory);
  // The names of the entries of `directory`, "." and ".." left out, in no
  // order. A file layer with no directories fails with ENOTDIR by default.
  virtual Result<std::vector<std::string>> names_in(const std::string& directory);
  // What the symbolic link at `path` holds (readlink): EINVAL when `path`
  // is no symbolic link, as a file layer without them says of every name.
  virtual Result<std::string> link_target(const std::string& path);

  // The `size` bytes of the open file from `offset` (a multiple of
  // mapping_alignment()), mapped read-only into memory, for a reader that
  // goes through a large file once: no copy of them is made. They stay
  // until unmap(), whatever becomes of the handle. Where mapping fails the
  // caller reads instead: a file layer that maps nothing fails with ENODEV
  // by default. A page wholly past the file's end, as when the file is cut
  // short under the mapping, faults with SIGBUS where a read would fail.
  virtual Result<const std::uint8_t*> map_read(FileHandle file, std::uint64_t offset,
                                               std::size_t size);
  // Whether map_read maps files here. A file layer that maps nothing says
  // no by default, so a caller reads without opening anything to map.
  virtual bool maps_files() const { return false; }
  virtual void unmap(const std::uint8_t* bytes, std::size_t size);
};

// What a mapping's offset is a multiple of: the page size.
std::size_t mapping_alignment();

// The file `path` names once every symbolic link of its last part is
// followed, a link's relative target taken in the link's directory: the
// name a file is replaced under so that the link stays a link. A name
// that is no link, or names nothing yet, is given back as it is (a link
// to a file not made yet gives that file's name); ELOOP after 40 links.
Result<std::string> resolve_links(FileSystem& files, const std::string& path);

// The real thing, over POSIX calls (retrying on EINTR unless a termination signal is pending).
FileSystem& posix_file_system();

}  // namespace quipset::platform
