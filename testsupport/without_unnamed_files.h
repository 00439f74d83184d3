// The real file layer, but one where files cannot be made without a name,
// as on a file system without O_TMPFILE: every new file is named from the
// start.
#pragma once

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class WithoutUnnamedFiles final : public ForwardingFileSystem {
 public:
  WithoutUnnamedFiles() : ForwardingFileSystem(platform::posix_file_system()) {}
  platform::Result<platform::FileHandle> create_unnamed(const std::string&, unsigned) override {
    return {-1, EOPNOTSUPP};
  }
};

}  // namespace quipset::testsupport
