// A file layer that passes every operation on to another one: a test's
// wrapper derives from it and overrides only the operations it changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/files.h"

namespace quipset::testsupport {

// Hands each call to the wrapped layer with its arguments unchanged and returns the answer as it
// came, error codes included. Handles are not translated, so one opened through the wrapper is the
// wrapped layer's own and can be used on either. A derived class does its work around a call to
// the method of the same name here, as NamingFileSystem does, and wrappers can be stacked since
// each is itself a FileSystem.
class ForwardingFileSystem : public console::FileSystem {
 public:
  // Keeps a reference and owns nothing: `inner` must outlive the wrapper.
  explicit ForwardingFileSystem(console::FileSystem& inner) : inner_(inner) {}
  // No copies: a wrapper given another wrapper wraps it, where a copy would
  // pass the calls on to what the other one wraps, past its overrides.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  console::Result<console::FileHandle> open_read(const std::string& path) override {
    return inner_.open_read(path);
  }
  console::Result<console::FileHandle> create_new(const std::string& path, unsigned mode) override {
    return inner_.create_new(path, mode);
  }
  console::Result<std::size_t> read(console::FileHandle file,
                                    std::span<std::uint8_t> buffer) override {
    return inner_.read(file, buffer);
  }
  int write(console::FileHandle file, std::span<const std::uint8_t> bytes) override {
    return inner_.write(file, bytes);
  }
  int seek(console::FileHandle file, std::uint64_t position) override {
    return inner_.seek(file, position);
  }
  // The two info overloads are separate operations. A derived class that declares just one of them
  // hides the other from calls made through its own type, so override both or bring the other in
  // with a using declaration.
  console::Result<console::FileInfo> info(console::FileHandle file) override {
    return inner_.info(file);
  }
  console::Result<console::FileInfo> info(const std::string& path) override {
    return inner_.info(path);
  }
  int set_mode(console::FileHandle file, unsigned mode) override {
    return inner_.set_mode(file, mode);
  }
  int sync(console::FileHandle file) override { return inner_.sync(file); }
  int close(console::FileHandle file) override { return inner_.close(file); }
  int lock(console::FileHandle file) override { return inner_.lock(file); }
  int rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  int remove(const std::string& path) override { return inner_.remove(path); }
  console::Result<std::string> current_directory() override { return inner_.current_directory(); }
  // A file layer may leave this one to its base class, as MemoryFileSystem does. It still has to
  // be forwarded: without this override the wrapper would answer with the base's version and the
  // wrapped layer would not be asked.
  console::Result<console::FileHandle> create_unnamed(const std::string& directory,
                                                      unsigned mode) override {
    return inner_.create_unnamed(directory, mode);
  }
  int link(console::FileHandle file, const std::string& path) override {
    return inner_.link(file, path);
  }
  int sync_directory(const std::string& directory) override {
    return inner_.sync_directory(directory);
  }
  console::Result<std::vector<std::string>> names_in(const std::string& directory) override {
    return inner_.names_in(directory);
  }

 protected:
  // Lets a derived class reach the wrapped layer directly, past its own overrides.
  console::FileSystem& inner() { return inner_; }

 private:
  console::FileSystem& inner_;
};

}  // namespace quipset::testsupport
