// A file layer that plants a symlink to `target` at the name a new file is
// about to be created under, as an attacker racing the program would, for
// the first `plants` creations of a name not yet taken. It has no unnamed files, so every new file
// needs a name from the start, as on a file system without them.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class PlantingFileSystem final : public ForwardingFileSystem {
 public:
  PlantingFileSystem(platform::FileSystem& inner, std::filesystem::path target, int plants = 1)
      : ForwardingFileSystem(inner), target_(std::move(target)), plants_(plants) {}

  std::vector<std::string> planted;  // where the links went, in order

  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override {
    // Nothing can be planted where a name is already.
    if (plants_ > 0 && !std::filesystem::exists(std::filesystem::symlink_status(path))) {
      --plants_;
      std::filesystem::create_symlink(target_, path);
      planted.push_back(path);
    }
    return ForwardingFileSystem::create_new(path, mode);
  }
  platform::Result<platform::FileHandle> create_unnamed(const std::string&, unsigned) override {
    return {-1, EOPNOTSUPP};
  }

 private:
  std::filesystem::path target_;
  int plants_;
};

}  // namespace quipset::testsupport
