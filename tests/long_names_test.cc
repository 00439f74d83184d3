// Names as long as the file system allows: each program writes its files
// beside a base name that leaves the new file's own name no room to grow,
// both with unnamed files and without.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_unnamed_files.h"

namespace quipset::robustness {
namespace {

using testsupport::listing;
using testsupport::QuillexRun;
using testsupport::read_file;
using testsupport::run_quillex_in_process;
using testsupport::TempDir;
using testsupport::write_file;

// Each pairing of file system and name length gets a fresh directory, where quillex converts a
// source and dawnlit then runs twice on the .TAG it made. A failed ASSERT ends the whole test, so
// later pairings do not run.
TEST(LongNames, BothProgramsWriteBesideTheLongestBaseName) {
  testsupport::WithoutUnnamedFiles named_only;
  // The cast gives both list elements one pointer type, without which the braced list's type
  // cannot be deduced.
  for (platform::FileSystem* files :
       {&platform::posix_file_system(), static_cast<platform::FileSystem*>(&named_only)}) {
    // With a four-character extension, 251 makes a name of 255, the usual limit for one file name;
    // 245 leaves 6 characters spare and 239 leaves 12.
    for (std::size_t length : {239, 245, 251}) {
      SCOPED_TRACE(std::string(files == &named_only ? "named" : "unnamed") + ", base name of " +
                   std::to_string(length));
      TempDir dir;
      testsupport::InDirectory in_dir(dir.path());
      const std::string base(length, 'q');
      write_file(dir / (base + ".txt"), "Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n");
      QuillexRun converted = run_quillex_in_process({base + ".txt"}, *files);
      ASSERT_EQ(converted.code, 0) << converted.err;
      ASSERT_TRUE(read_file(dir / (base + ".TAG")).has_value());

      testsupport::FixedClock clock = testsupport::morning_clock();
      // Both runs share the directory: the first makes the .POI file, the second must replace it
      // and move on.
      for (const char* pointer : {"00000", "00001"}) {
        testsupport::DawnlitRun shown =
            testsupport::run_dawnlit_in_process({base, "c"}, clock, *files);
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(read_file(dir / (base + ".POI")), pointer);
      }
      // The exact listing also fails on any leftover temporary file.
      EXPECT_EQ(listing(dir.path()),
                ".quipset.lock BOOT.LOG " + base + ".POI " + base + ".TAG " + base + ".txt");
    }
  }
}

}  // namespace
}  // namespace quipset::robustness
