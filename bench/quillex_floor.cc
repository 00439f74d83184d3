// The file work of a quillex run and nothing else, as the floor quillex is
// timed against: the source's size taken and the source read twice in the
// reader's pieces, and the Quipset file's bytes written in the writer's
// pieces to a new file beside the destination, synced, renamed over the
// destination, and the directory synced. No line is looked at and nothing
// is drawn.
//
//   quillex_floor SOURCE TAG_BYTES DESTINATION
//
// TAG_BYTES is the size of the Quipset file quillex makes of SOURCE. The
// bytes written are zeros, handed out as the second read goes, in step
// with it, as quillex's records follow its lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// As quillex's source reader and writer stage.
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kWritePiece = 256 * 1024;

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "quillex_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::_Exit(1);
}

// Reads the whole file in pieces; `each` is told the bytes read so far.
template <typename Each>
void read_whole(const std::string& path, std::vector<char>& buffer, Each&& each) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) fail("cannot read", path);
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    each(total);
  }
  ::close(fd);
}

void write_all(int fd, const char* bytes, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0) fail("cannot write", name);
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t tag_bytes = 0;
  if (argc != 4) {
    std::fprintf(stderr, "usage: quillex_floor SOURCE TAG_BYTES DESTINATION\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string_view size_text = argv[2];
  const std::string destination = argv[3];
  if (std::from_chars(size_text.data(), size_text.data() + size_text.size(), tag_bytes).ptr !=
      size_text.data() + size_text.size()) {
    std::fprintf(stderr, "quillex_floor: not a size: %s\n", argv[2]);
    return 2;
  }

  struct stat source_info;
  if (::stat(source.c_str(), &source_info) != 0) fail("cannot find", source);
  const std::uint64_t source_bytes = static_cast<std::uint64_t>(source_info.st_size);
  std::vector<char> read_buffer(kReadPiece);
  read_whole(source, read_buffer, [](std::uint64_t) {});

  const std::string temporary = directory_of(destination) + "/quillex-floor.tmp";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) fail("cannot create", temporary);
  const std::vector<char> stage(kWritePiece, 0);
  std::uint64_t written = 0;
  // A piece goes out once the share of the file due for the source read so
  // far fills it.
  read_whole(source, read_buffer, [&](std::uint64_t read) {
    const std::uint64_t due =
        source_bytes == 0 ? tag_bytes
                          : std::min(tag_bytes, tag_bytes / source_bytes * read +
                                                    tag_bytes % source_bytes * read / source_bytes);
    while (due - written >= kWritePiece) {
      write_all(out, stage.data(), kWritePiece, temporary);
      written += kWritePiece;
    }
  });
  while (written < tag_bytes) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWritePiece, tag_bytes - written));
    write_all(out, stage.data(), piece, temporary);
    written += piece;
  }

  if (::fsync(out) != 0) fail("cannot sync", temporary);
  if (::close(out) != 0) fail("cannot close", temporary);
  if (::rename(temporary.c_str(), destination.c_str()) != 0) fail("cannot rename", temporary);
  const std::string directory = directory_of(destination);
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail("cannot open", directory);
  if (::fsync(dir) != 0) fail("cannot sync", directory);
  ::close(dir);
  return 0;
}
