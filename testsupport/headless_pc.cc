/*
 * Opens /dev/null as the input of a headless PC, and keeps that descriptor open until the PC has
 * ended.
 */
#include "testsupport/headless_pc.h"

#include <fcntl.h>
#include <unistd.h>

namespace quipset::testsupport {

HeadlessPc::HeadlessPc(console::Clock& clock)
    : input_(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
      pc_(console::open_headless_pc(clock, input_)) {}

// The PC goes first, as it was given input_ to read.
HeadlessPc::~HeadlessPc() {
  close();
  if (input_ >= 0) ::close(input_);
}

void HeadlessPc::close() { pc_.reset(); }

}  // namespace quipset::testsupport
