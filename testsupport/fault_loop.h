// The loop of the fault tests: a run made again with each of its operations
// failing in turn, for file faults and allocation faults alike.
#pragma once

#include <gtest/gtest.h>

#include "testsupport/fault_plan.h"

namespace quipset::testsupport {

// Calls `run(plan)` with plans failing operation 1, 2, ... (once, or with
// `persistent` from then on), until a run no longer reaches its failing
// operation or a fatal failure ends the test. The last run, the one that
// went through, is `run`'s to check as a clean one (plan.fired() tells).
// Returns how many operations were made to fail: every one a clean run
// makes.
template <class Run>
long fail_each_operation(bool persistent, Run&& run) {
  if (::testing::Test::HasFatalFailure()) return 0;
  long n = 1;
  for (;; ++n) {
    FaultPlan plan(n, persistent);
    run(plan);
    if (!plan.fired() || ::testing::Test::HasFatalFailure()) break;
  }
  return n - 1;
}

}  // namespace quipset::testsupport
