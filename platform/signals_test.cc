#include "platform/signals.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::platform {
namespace {

// The mapping of the file layer beneath is passed on, not the default that
// maps nothing.
TEST(SignalCheckedFileSystem, MapsWhereTheFileLayerBeneathMaps) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("f"), "mapped bytes");
  SignalCheckedFileSystem files(posix_file_system());
  ASSERT_TRUE(files.maps_files());
  const Result<FileHandle> file = files.open_read(dir.file("f"));
  ASSERT_TRUE(file.ok());
  const Result<const std::uint8_t*> mapped = files.map_read(file.value, 0, 12);
  ASSERT_TRUE(mapped.ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.value), 12), "mapped bytes");
  files.unmap(mapped.value, 12);
  files.close(file.value);
}

}  // namespace
}  // namespace quipset::platform
