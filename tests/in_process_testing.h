// Running the converter in this process, on a headless PC and through a
// file layer of the test's choosing, and a file layer that names every
// operation it passes on (with the file it concerns), so a failing one can
// be told apart from the others.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/files.h"
#include "console/pc.h"
#include "console/replacement_file.h"
#include "converter/run.h"

namespace quipset::robustness {

struct Conversion {
  int code = -1;
  std::string out;
  std::string err;
};

// Converts `source` in the current directory, headless, keys from /dev/null.
inline Conversion convert_in_process(const std::string& source, console::FileSystem& files) {
  static console::SystemClock clock;
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::unique_ptr<console::Pc> pc = console::open_headless_pc(clock, input);
  std::ostringstream out, err;
  Conversion conversion;
  conversion.code = converter::run_quillex({source}, *pc, files, out, err);
  pc.reset();
  ::close(input);
  conversion.out = out.str();
  conversion.err = err.str();
  return conversion;
}

// Passes every operation on and keeps its name: "write (new)", "open_read
// BOOT.LOG", "stat q.txt" (info by path), "fstat q.txt" (info of an open
// file), "rename (temporary) to q.TAG", ... A file being written is "(new)"
// and a temporary name "(temporary)", as the name is random.
class NamingFileSystem final : public console::FileSystem {
 public:
  explicit NamingFileSystem(console::FileSystem& inner) : inner_(inner) {}

  std::vector<std::string> log;

  console::Result<console::FileHandle> open_read(const std::string& path) override {
    note("open_read " + path);
    return remember(inner_.open_read(path), path);
  }
  console::Result<console::FileHandle> create_new(const std::string& path, unsigned mode) override {
    note("create_new " + shown(path));
    return remember(inner_.create_new(path, mode), "(new)");
  }
  console::Result<std::size_t> read(console::FileHandle file,
                                    std::span<std::uint8_t> buffer) override {
    note("read " + names_[file]);
    return inner_.read(file, buffer);
  }
  int write(console::FileHandle file, std::span<const std::uint8_t> bytes) override {
    note("write " + names_[file]);
    return inner_.write(file, bytes);
  }
  int seek(console::FileHandle file, std::uint64_t position) override {
    note("seek " + names_[file]);
    return inner_.seek(file, position);
  }
  console::Result<console::FileInfo> info(console::FileHandle file) override {
    note("fstat " + names_[file]);
    return inner_.info(file);
  }
  console::Result<console::FileInfo> info(const std::string& path) override {
    note("stat " + path);
    return inner_.info(path);
  }
  int set_mode(console::FileHandle file, unsigned mode) override {
    note("set_mode " + names_[file]);
    return inner_.set_mode(file, mode);
  }
  int sync(console::FileHandle file) override {
    note("sync " + names_[file]);
    return inner_.sync(file);
  }
  int close(console::FileHandle file) override {
    note("close " + names_[file]);
    return inner_.close(file);
  }
  int rename(const std::string& from, const std::string& to) override {
    note("rename " + shown(from) + " to " + to);
    return inner_.rename(from, to);
  }
  int remove(const std::string& path) override {
    note("remove " + shown(path));
    return inner_.remove(path);
  }
  console::Result<std::string> current_directory() override {
    note("current_directory");
    return inner_.current_directory();
  }
  console::Result<console::FileHandle> create_unnamed(const std::string& directory,
                                                      unsigned mode) override {
    note("create_unnamed " + directory);
    return remember(inner_.create_unnamed(directory, mode), "(new)");
  }
  int link(console::FileHandle file, const std::string& path) override {
    note("link " + names_[file] + " to " + shown(path));
    return inner_.link(file, path);
  }
  int sync_directory(const std::string& directory) override {
    note("sync_directory " + directory);
    return inner_.sync_directory(directory);
  }

 private:
  void note(std::string name) { log.push_back(std::move(name)); }

  static std::string shown(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return console::is_temporary_name(name) ? "(temporary)" : path;
  }

  console::Result<console::FileHandle> remember(console::Result<console::FileHandle> opened,
                                                const std::string& name) {
    if (opened.ok()) names_[opened.value] = name;
    return opened;
  }

  console::FileSystem& inner_;
  std::map<console::FileHandle, std::string> names_;
};

}  // namespace quipset::robustness
