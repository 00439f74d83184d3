// A file layer that passes every operation on to another one: a test's
// wrapper derives from it and overrides only the operations it changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quipset::testsupport {

// Each operation calls its namesake on the inner layer and hands the result back untouched, so
// wrappers stack: a call enters the outermost and goes down until a layer answers it. An operation
// that a derived class does not override passes by it unseen, as set_owner does in
// CountingFileSystem.
class ForwardingFileSystem : public platform::FileSystem {
 public:
  // Keeps a reference and owns nothing: `inner` must outlive the wrapper.
  explicit ForwardingFileSystem(platform::FileSystem& inner) : inner_(inner) {}
  // No copies: a wrapper given another wrapper wraps it, where a copy would
  // pass the calls on to what the other one wraps, past its overrides.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  // The handle is the inner layer's own, not translated, so it also works on that layer directly,
  // but calls made there bypass the wrapper.
  platform::Result<platform::FileHandle> open_read(const std::string& path) override {
    return inner_.open_read(path);
  }
  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override {
    return inner_.create_new(path, mode);
  }
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override {
    return inner_.read(file, buffer);
  }
  int write(platform::FileHandle file, std::span<const std::uint8_t> bytes) override {
    return inner_.write(file, bytes);
  }
  int seek(platform::FileHandle file, std::uint64_t position) override {
    return inner_.seek(file, position);
  }
  platform::Result<platform::FileInfo> info(platform::FileHandle file) override {
    return inner_.info(file);
  }
  // A derived class that overrides only one of the two info forms hides the other from calls made
  // through its own type, so the two are best overridden together.
  platform::Result<platform::FileInfo> info(const std::string& path) override {
    return inner_.info(path);
  }
  int set_mode(platform::FileHandle file, unsigned mode) override {
    return inner_.set_mode(file, mode);
  }
  // The base class has a version of its own for this, since MemoryFileSystem does without one.
  // Without this override a wrapper would answer with that version and the inner layer would never
  // be asked. The same holds for any operation later added to the base with a default.
  int set_owner(platform::FileHandle file, std::uint32_t owner, std::uint32_t group) override {
    return inner_.set_owner(file, owner, group);
  }
  int writable(const std::string& path) override { return inner_.writable(path); }
  int sync(platform::FileHandle file) override { return inner_.sync(file); }
  int close(platform::FileHandle file) override { return inner_.close(file); }
  int lock(platform::FileHandle file) override { return inner_.lock(file); }
  int try_lock(platform::FileHandle file) override { return inner_.try_lock(file); }
  int rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  int remove(const std::string& path) override { return inner_.remove(path); }
  platform::Result<std::string> current_directory() override { return inner_.current_directory(); }
  platform::Result<platform::FileHandle> create_unnamed(const std::string& directory,
                                                        unsigned mode) override {
    return inner_.create_unnamed(directory, mode);
  }
  int link(platform::FileHandle file, const std::string& path) override {
    return inner_.link(file, path);
  }
  int sync_directory(const std::string& directory) override {
    return inner_.sync_directory(directory);
  }
  platform::Result<std::vector<std::string>> names_in(const std::string& directory) override {
    return inner_.names_in(directory);
  }
  platform::Result<std::string> link_target(const std::string& path) override {
    return inner_.link_target(path);
  }

 protected:
  // The way for an override to reach the real operation: calling its own name unqualified would
  // dispatch back to the override and recurse without end.
  platform::FileSystem& inner() { return inner_; }

 private:
  platform::FileSystem& inner_;
};

}  // namespace quipset::testsupport
