// The real file layer, but one where no lock can be taken, as on a file
// system without them: every lock fails with ENOLCK.
#pragma once

#include <cerrno>

#include "platform/files.h"
#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class WithoutLocks final : public ForwardingFileSystem {
 public:
  WithoutLocks() : ForwardingFileSystem(platform::posix_file_system()) {}
  int lock(platform::FileHandle) override { return ENOLCK; }
  int try_lock(platform::FileHandle) override { return ENOLCK; }
};

}  // namespace quipset::testsupport
