// A headless PC for a program run in process: nothing is drawn, and its key
// waits read /dev/null, so each ends at once as on a closed input.
#pragma once

#include <memory>

#include "console/clock.h"
#include "console/pc.h"

namespace quipset::testsupport {

class HeadlessPc {
 public:
  explicit HeadlessPc(console::Clock& clock);
  ~HeadlessPc();
  HeadlessPc(const HeadlessPc&) = delete;
  HeadlessPc& operator=(const HeadlessPc&) = delete;

  console::Pc& pc() { return *pc_; }
  // Ends the PC as a program's end does; pc() is gone after it.
  void close();

 private:
  int input_;
  std::unique_ptr<console::Pc> pc_;
};

}  // namespace quipset::testsupport
