// Skipping a test for something this machine lacks. CI installs what the
// tests need and runs on a machine known to have the rest, so there
// (CI=true) the same skip is a failure rather than a quiet pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quipset::testsupport {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace quipset::testsupport

// Used as GTEST_SKIP() is: QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
#define QUIPSET_SKIP_OUTSIDE_CI()                                                          \
  return ::testing::internal::AssertHelper(                                                \
             ::quipset::testsupport::in_ci() ? ::testing::TestPartResult::kFatalFailure    \
                                             : ::testing::TestPartResult::kSkip,           \
             __FILE__, __LINE__,                                                           \
             ::quipset::testsupport::in_ci() ? "CI has what this test needs, yet:" : "") = \
             ::testing::Message()
