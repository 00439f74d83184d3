// The real dawnlit program started headless in a directory of the test's
// choosing, with what it wrote collected: its output and its screen dump.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/text_memory.h"
#include "testsupport/program.h"
#include "testsupport/temp_dir.h"

namespace quipset::testsupport {

struct DawnlitResult {
  int code = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::optional<console::ScreenImage> dump;  // nothing: no screen was opened
};

// A started dawnlit; its standard input is a pipe the test holds, or
// /dev/null.
class DawnlitProgram {
 public:
  DawnlitProgram(const std::vector<std::string>& args, const std::filesystem::path& directory,
                 bool input_pipe = false);

  pid_t pid() const { return running_.pid(); }
  bool catches(int signal) const { return running_.catches(signal); }
  void close_input() { running_.close_input(); }

  DawnlitResult wait();

 private:
  TempDir files_;
  std::filesystem::path dump_path_;
  RunningProgram running_;
};

inline DawnlitResult run_dawnlit_program(const std::vector<std::string>& args,
                                         const std::filesystem::path& directory) {
  return DawnlitProgram(args, directory).wait();
}

}  // namespace quipset::testsupport
