/*
 * Runs the command on a temporary file through a file system that counts the bytes read, then
 * calls the reader directly on a dump of the right size.
 */
#include "companion/shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "companion/run.h"
#include "testsupport/counting_file_system.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

// A file of the wrong size is refused on its size alone, however big.
TEST(ShotCommand, AFileOfAnotherSizeIsRefusedBeforeAnyRead) {
  testsupport::TempDir dir;
  const std::string path = dir.file("big.bin");
  testsupport::write_file(path, "");
  // 1 << 26 is 67108864, the size the message below must quote.
  std::filesystem::resize_file(path, std::uint64_t{1} << 26);  // sparse
  testsupport::CountingFileSystem files(platform::posix_file_system());
  std::ostringstream out, err;
  EXPECT_EQ(run_quipset({"shot", path}, out, err, files, false), 1);
  EXPECT_EQ(err.str(),
            "quipset: " + path + ": expected a screen dump of 4000 bytes, found 67108864 bytes\n");
  EXPECT_EQ(files.bytes("read"), 0u);

  std::string screen(console::kScreenBytes, '\x07');
  // One byte that differs from the fill lets the comparison catch shifted cells.
  screen[0] = 'Q';
  testsupport::write_file(path, screen);
  ScreenDump dump = read_screen_dump(files, path);
  EXPECT_EQ(dump.error, 0);
  EXPECT_EQ(std::string(dump.cells.begin(), dump.cells.end()), screen);
  // The counter still stood at 0 after the refused run, so this total belongs to the one good
  // read.
  EXPECT_EQ(files.bytes("read"), console::kScreenBytes);
}

}  // namespace
}  // namespace quipset::companion
