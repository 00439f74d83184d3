/*
 * Fills buffers with random bytes from the kernel and turns them into evenly spread numbers below
 * a bound. Bytes come from getrandom, with /dev/urandom taking over if the call is not
 * implemented. Errors travel up as errno values, and the RandomSource object forwards to the same
 * path.
 */
#include "console/system_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace quipset::console {
namespace {

int read_urandom(std::span<std::uint8_t> out) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int error = 0;
  while (done < out.size()) {
    ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file sets no errno and would loop forever, so it is reported as EIO.
      error = got < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return error;
}

}  // namespace

int system_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    // Bytes already filled are kept; only the remainder is read from the device.
    if (got < 0 && errno == ENOSYS) return read_urandom(out.subspan(done));
    if (got < 0) return errno;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int system_random_below(std::uint32_t bound, std::uint32_t& number) {
  // Values from the top, incomplete run of `bound` are drawn again, so no
  // number is likelier than another.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::uint8_t bytes[4];
    if (int error = system_random_bytes(bytes)) return error;
    std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                          std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    // For bound 10 the limit is 4294967290, so the six values from there up are redrawn. `number`
    // is written only on success.
    if (value < limit) {
      number = value % bound;
      return 0;
    }
  }
}

RandomSource& system_random_source() {
  struct SystemRandom final : RandomSource {
    int below(std::uint32_t bound, std::uint32_t& number) override {
      return system_random_below(bound, number);
    }
  };
  static SystemRandom source;
  return source;
}

}  // namespace quipset::console
