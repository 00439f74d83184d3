// The real file layer (or another), but one where files cannot be made
// without a name, as on a file system without O_TMPFILE: every new file is
// named from the start. Optionally no file gets a second name either, as on
// a FAT file system, whose link() fails with EPERM.
#pragma once

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class WithoutUnnamedFiles final : public ForwardingFileSystem {
 public:
  enum class HardLinks { kMade, kRefused };

  explicit WithoutUnnamedFiles(platform::FileSystem& inner = platform::posix_file_system(),
                               HardLinks links = HardLinks::kMade)
      : ForwardingFileSystem(inner), links_(links) {}
  platform::Result<platform::FileHandle> create_unnamed(const std::string&, unsigned) override {
    return {-1, EOPNOTSUPP};
  }
  int link(platform::FileHandle file, const std::string& path) override {
    return links_ == HardLinks::kRefused ? EPERM : ForwardingFileSystem::link(file, path);
  }

 private:
  HardLinks links_;
};

}  // namespace quipset::testsupport
