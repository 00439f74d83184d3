/*
 * Tests FaultPlan by itself, then the loop that makes a run again with each operation failing in
 * turn. The helpers stand in for real code: one records what a plan answers over six operations,
 * the other acts as a program that gives up at its first error.
 */
#include "testsupport/fault_plan.h"

#include "testsupport/fault_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace quipset::testsupport {
namespace {

// Which of six operations fail under a plan.
std::vector<bool> failures(FaultPlan plan) {
  std::vector<bool> failed;
  for (int i = 0; i < 6; ++i) failed.push_back(plan.fails());
  return failed;
}

TEST(FaultPlan, FailsTheNthOperationOnceOrFromThenOn) {
  // The count goes 1, 2, 3: only the third call matches, and the fourth is already past it. The
  // persistent plan below also fails counts 4 to 6.
  EXPECT_EQ(failures(FaultPlan(3, false)),
            (std::vector<bool>{false, false, true, false, false, false}));
  EXPECT_EQ(failures(FaultPlan(3, true)),
            (std::vector<bool>{false, false, true, true, true, true}));
  // A default plan has a failing position of 0, which no count matches as counting starts at 1.
  EXPECT_EQ(failures(FaultPlan()), std::vector<bool>(6, false));
}

TEST(FaultPlan, CountsAndSaysWhetherItFired) {
  FaultPlan plan(3, false);
  plan.fails();
  plan.fails();
  EXPECT_FALSE(plan.fired());
  plan.fails();
  plan.fails();
  // The fourth call passed, yet fired() stays true: it tells of the whole run, not of the last
  // operation.
  EXPECT_TRUE(plan.fired());
  EXPECT_EQ(plan.count(), 4);

  FaultPlan counting;
  for (int i = 0; i < 5; ++i) counting.fails();
  EXPECT_FALSE(counting.fired());
  EXPECT_EQ(counting.count(), 5);
}

// A "run" of `operations` operations that stops at the first failure.
void run_of(int operations, FaultPlan& plan, std::vector<long>& failed_at) {
  for (int i = 0; i < operations; ++i) {
    if (plan.fails()) {
      // fails() has already counted the operation, so count() is its number from 1.
      failed_at.push_back(plan.count());
      return;
    }
  }
}

TEST(FailEachOperation, FailsEveryOperationOfACleanRunAndEndsWithOneThatGoesThrough) {
  for (bool persistent : {false, true}) {
    std::vector<long> failed_at;
    int runs = 0;
    const long points = fail_each_operation(persistent, [&](FaultPlan& plan) {
      ++runs;
      EXPECT_EQ(plan.persistent(), persistent);
      // `runs` was raised just above, so it equals the loop's n: the first run fails operation 1,
      // the second operation 2.
      EXPECT_EQ(plan.fail_at(), runs);
      run_of(4, plan, failed_at);
    });
    // Plans 1 to 4 fire. Plan 5 sees only four operations and does not, so the loop ends with n at
    // 5 and returns 4.
    EXPECT_EQ(points, 4);
    EXPECT_EQ(runs, 5);  // the last one reached no fault
    EXPECT_EQ(failed_at, (std::vector<long>{1, 2, 3, 4}));
  }
  std::vector<long> none;
  // With no operations the very first plan never fires, so the result is 0.
  EXPECT_EQ(fail_each_operation(false, [&](FaultPlan& plan) { run_of(0, plan, none); }), 0);
}

}  // namespace
}  // namespace quipset::testsupport
