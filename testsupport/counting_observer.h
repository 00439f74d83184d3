// A watcher of the text memory that counts the changes it is told of.
#pragma once

#include "console/text_memory.h"

namespace quipset::testsupport {

class CountingObserver final : public console::ScreenObserver {
 public:
  void screen_changed() override { ++changes; }
  int changes = 0;
};

}  // namespace quipset::testsupport
