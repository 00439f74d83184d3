#include "platform/mapped_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::platform {
namespace {

constexpr std::size_t kWindow = std::size_t{1} << 20;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 23);
  return bytes;
}

struct OpenFile {
  explicit OpenFile(const std::string& path) : handle(posix_file_system().open_read(path).value) {}
  ~OpenFile() { posix_file_system().close(handle); }
  FileHandle handle;
};

// Views forward, across a window's edge, back into the window before and
// to the file's last byte: each the file's bytes at its place, from a
// window never longer than asked for.
TEST(MappedWindow, HoldsEachViewWhereverTheViewsGo) {
  testsupport::TempDir dir;
  const std::string bytes = pattern(3 * kWindow + 123);
  testsupport::write_file(dir.file("f"), bytes);
  OpenFile file(dir.file("f"));
  MappedWindow window(posix_file_system(), file.handle, bytes.size(), kWindow);
  struct View {
    std::uint64_t offset;
    std::size_t length;
  };
  const std::size_t page = mapping_alignment();
  const View views[] = {
      {0, 100},         {kWindow - 10, 20},    {2 * kWindow + 5, 70000},
      {kWindow + 1, 9}, {bytes.size() - 1, 1}, {3 * page + 1, kWindow - page},
  };
  for (const View& v : views) {
    SCOPED_TRACE(std::to_string(v.offset) + "+" + std::to_string(v.length));
    if (!window.holds(v.offset, v.length)) {
      ASSERT_EQ(window.map(v.offset, v.length), 0);
    }
    ASSERT_TRUE(window.holds(v.offset, v.length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.at(v.offset)), v.length),
              bytes.substr(v.offset, v.length));
  }
  EXPECT_EQ(window.map(bytes.size() - 1, 2), EINVAL);
  EXPECT_EQ(window.map(0, kWindow), EINVAL);
  EXPECT_FALSE(window.faulted());
  EXPECT_EQ(window.found_cut_short(), 0);
}

// Another program cutting the file short under a window: a page past the
// new end reads as zeros and marks the window faulted, a cut inside the
// last page is found by the look at the size, and either is EIO. The
// handler is there only while a window is mapped.
TEST(MappedWindow, AFileCutShortUnderTheWindowIsFoundCutShort) {
  const std::size_t page = mapping_alignment();
  const std::string bytes = pattern(kWindow / 2);
  struct Case {
    const char* what;
    std::uint64_t cut;
    bool faulted;
    int found;
  };
  const Case cases[] = {
      {"not cut", bytes.size(), false, 0},
      {"to a page's start, halfway", bytes.size() / 2 / page * page, true, EIO},
      {"inside a page, halfway", bytes.size() / 2 / page * page + 100, true, EIO},
      {"inside its last page", bytes.size() - 10, false, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("f"), bytes);
    OpenFile file(dir.file("f"));
    struct sigaction outside {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &outside), 0);
    {
      MappedWindow window(posix_file_system(), file.handle, bytes.size(), kWindow);
      ASSERT_EQ(window.map(0, 0), 0);
      ASSERT_EQ(::truncate(dir.file("f").c_str(), static_cast<off_t>(c.cut)), 0);
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < bytes.size(); i += 512) sum += *window.at(i);
      (void)sum;
      const std::uint64_t past_page = (c.cut + page - 1) / page * page;
      if (past_page < bytes.size()) {
        EXPECT_EQ(*window.at(past_page), 0);
      }
      EXPECT_EQ(window.faulted(), c.faulted);
      EXPECT_EQ(window.found_cut_short(), c.found);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, outside.sa_handler);
  }
}

// A SIGBUS sent while a window is mapped is no fault of the mapping: it
// does what it did without the window (here the default, set first: the
// end).
TEST(MappedWindowDeathTest, ASignalSentGoesWhereItWentBefore) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("f"), pattern(10000));
  EXPECT_EXIT(
      {
        // The default, whatever a sanitizer put in its place.
        ::signal(SIGBUS, SIG_DFL);
        OpenFile file(dir.file("f"));
        MappedWindow window(posix_file_system(), file.handle, 10000, kWindow);
        if (window.map(0, 0) == 0) ::raise(SIGBUS);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace quipset::platform
