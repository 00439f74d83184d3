// A file layer that makes one operation of another fail with an error of
// the test's choosing, as a FaultPlan says: the way to show that every
// failure path leaves the files as they should be.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testsupport/fault_plan.h"
#include "testsupport/forwarding_file_system.h"

namespace quipset::testsupport {

class FaultInjectingFileSystem final : public ForwardingFileSystem {
 public:
  // Counts every operation on `plan` (which must outlive it, or be
  // replaced by fail() first) and fails the plan's one with `error`.
  FaultInjectingFileSystem(platform::FileSystem& inner, FaultPlan& plan, int error = EIO)
      : ForwardingFileSystem(inner), plan_(&plan), error_(error) {}

  // Counts on `plan` from now on.
  void fail(FaultPlan& plan, int error = EIO) {
    plan_ = &plan;
    error_ = error;
  }

  platform::Result<platform::FileHandle> open_read(const std::string& path) override;
  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override;
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override;
  int write(platform::FileHandle file, std::span<const std::uint8_t> bytes) override;
  int seek(platform::FileHandle file, std::uint64_t position) override;
  platform::Result<platform::FileInfo> info(platform::FileHandle file) override;
  platform::Result<platform::FileInfo> info(const std::string& path) override;
  int set_mode(platform::FileHandle file, unsigned mode) override;
  int set_owner(platform::FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  int writable(const std::string& path) override;
  int sync(platform::FileHandle file) override;
  int close(platform::FileHandle file) override;
  int lock(platform::FileHandle file) override;
  int try_lock(platform::FileHandle file) override;
  int rename(const std::string& from, const std::string& to) override;
  // remove is passed on, never fails and is not counted: removing a run's
  // own temporary file is cleanup, and a fault there would only make a
  // failed run look as if it left the file behind.
  platform::Result<std::string> current_directory() override;
  platform::Result<platform::FileHandle> create_unnamed(const std::string& directory,
                                                        unsigned mode) override;
  int link(platform::FileHandle file, const std::string& path) override;
  int sync_directory(const std::string& directory) override;
  platform::Result<std::vector<std::string>> names_in(const std::string& directory) override;
  platform::Result<std::string> link_target(const std::string& path) override;

 private:
  // The error this operation must fail with, or 0.
  int next() { return plan_->fails() ? error_ : 0; }

  FaultPlan* plan_;
  int error_;
};

}  // namespace quipset::testsupport
