// Text far past what one tagline can hold, on one line or in many: add and
// the fortune import refuse it once they have read that far, so the memory
// a run takes does not grow with its input. Each run is held to an address
// space a fraction of the input's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/program.h"
#include "testsupport/sanitizer.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::program_path;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

constexpr rlim_t kAddressSpace = 96 << 20;
constexpr std::uintmax_t kInput = std::uintmax_t{512} << 20;

TEST(LongInput, AddRefusesStandardInputPastATaglineInBoundedMemory) {
  if (testsupport::kAddressSanitizer)
    GTEST_SKIP() << "an address-space limit does not limit memory here";
  TempDir dir;
  const std::string quipset = program_path("quipset").string();
  for (const char* input : {"tr '\\0' a", "tr '\\0' '\\n'"}) {
    SCOPED_TRACE(input);
    const std::string command =
        "head -c " + std::to_string(kInput) + " /dev/zero | " + input + " | exec \"$0\" add S.TAG";
    testsupport::Finished ran = run({.args = {"/bin/sh", "-c", command, quipset},
                                     .directory = dir.path(),
                                     .address_space_limit = kAddressSpace});
    EXPECT_EQ(ran.code, 1) << ran.err;
    EXPECT_EQ(ran.err,
              "quipset: standard input: not added: more than 262144 bytes of text, more than a "
              "tagline holds\n");
  }
}

TEST(LongInput, ImportLeavesOutAnEntryPastATaglineInBoundedMemory) {
  if (testsupport::kAddressSanitizer)
    GTEST_SKIP() << "an address-space limit does not limit memory here";
  TempDir dir;
  const std::filesystem::path path = dir / "long";
  write_file(path, "first\n%\n");
  std::error_code error;
  // A line of zero bytes, each a control character laid out as nothing.
  std::filesystem::resize_file(path, kInput, error);
  if (error) QUIPSET_SKIP_OUTSIDE_CI() << "no sparse file here: " << error.message();
  std::ofstream(path, std::ios::app | std::ios::binary) << "\n%\nlast\n";
  for (const char* form : {"--fortune", "--lines"}) {
    SCOPED_TRACE(form);
    testsupport::Finished ran =
        run({.args = {program_path("quipset").string(), "import", form, "--from", "utf-8", "long"},
             .directory = dir.path(),
             .address_space_limit = kAddressSpace});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.out.find("-----\r\nfirst\r\n"), std::string::npos);
    EXPECT_NE(ran.out.find("-----\r\nlast\r\n"), std::string::npos);
    EXPECT_NE(ran.err.find(": skipped: more than 262144 bytes of text"), std::string::npos)
        << ran.err;
  }
}

}  // namespace
}  // namespace quipset::robustness
