/*
 * Checks the parser against a table of texts, then runs the program in process with the variable
 * unset and set to 7 and looks at the limit its key wait was given. The second test changes the
 * environment of the whole test process, so it removes the variable again after its loop.
 */
#include "bootshow/wait_limit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

TEST(WaitLimit, WholeSecondsOrUntilAKey) {
  struct Case {
    const char* value;
    bool valid;
    std::optional<long> seconds;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, true, std::nullopt},      // unset: until a key
      {"", true, std::nullopt},
      {"0", true, 0},                     // the screen, then on at once
      {"30", true, 30},
      {"007", true, 7},
      {"999999999", true, 999999999},
      {"1000000000", false, std::nullopt},
      {"-1", false, std::nullopt},
      {"+5", false, std::nullopt},
      {" 5", false, std::nullopt},
      {"5s", false, std::nullopt},
      {"1.5", false, std::nullopt},
      {"ten", false, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A null value has no text to print, so the trace names that case in words.
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const WaitLimit limit = parse_wait_limit(c.value);
    EXPECT_EQ(limit.valid, c.valid);
    // ASSERT rather than EXPECT: the count below is read through the optional, which must hold a
    // value by then.
    ASSERT_EQ(limit.limit.has_value(), c.seconds.has_value());
    if (c.seconds) {
      EXPECT_EQ(limit.limit->count(), *c.seconds);
    }
  }
}

// The run hands the limit to the key wait; without the variable, as at the
// login greeting, the wait has none.
TEST(WaitLimit, TheRunWaitsAsLongAsTheEnvironmentSays) {
  testsupport::TempDir dir;
  testsupport::InDirectory in_dir(dir.path());
  testsupport::write_file(dir / "Q.TAG", testsupport::numbered_quipset(2));
  testsupport::FixedClock clock = testsupport::morning_clock();
  for (const char* value : {static_cast<const char*>(nullptr), "7"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    // The unset case is made explicitly, since the variable may be present in the environment the
    // tests were started from.
    if (value) {
      ::setenv(kWaitVariable, value, 1);
    } else {
      ::unsetenv(kWaitVariable);
    }
    const testsupport::DawnlitRun result =
        testsupport::run_dawnlit_in_process({"Q", "c"}, clock, platform::posix_file_system());
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.link.key_waits, 1);
    // The run reports its limit in milliseconds, so "7" must arrive as 7000.
    EXPECT_EQ(result.link.wait_limit,
              value ? std::optional(std::chrono::milliseconds(7000)) : std::nullopt);
  }
  ::unsetenv(kWaitVariable);
}

}  // namespace
}  // namespace quipset::bootshow
