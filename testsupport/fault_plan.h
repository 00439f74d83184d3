// Which operation of a run fails: the n-th (counted from 1 over every
// operation the plan counts), once or from then on. One plan drives the
// file layer's faults (FaultInjectingFileSystem counts on the plan it is
// given) and the allocation faults of the test that replaces operator new,
// so it never allocates itself. fault_loop.h runs a test with each
// operation failing in turn.
#pragma once

namespace quipset::testsupport {

class FaultPlan {
 public:
  // Nothing fails; the plan only counts.
  FaultPlan() = default;
  FaultPlan(long n, bool persistent) : fail_at_(n), persistent_(persistent) {}

  // Counts one operation; true where it must fail.
  bool fails() {
    ++count_;
    if (fail_at_ > 0 && (count_ == fail_at_ || (persistent_ && count_ > fail_at_))) {
      fired_ = true;
      return true;
    }
    return false;
  }

  long count() const { return count_; }
  // Whether the run reached the failing operation.
  bool fired() const { return fired_; }
  long fail_at() const { return fail_at_; }
  bool persistent() const { return persistent_; }

 private:
  long count_ = 0;
  long fail_at_ = 0;
  bool persistent_ = false;
  bool fired_ = false;
};

}  // namespace quipset::testsupport
