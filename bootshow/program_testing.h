// Starting the real dawnlit program, headless, in a directory of the
// test's choosing, and collecting what it wrote.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bootshow/quipset_testing.h"

namespace quipset::bootshow::testing {

inline std::filesystem::path dawnlit_program() {
  if (const char* dir = std::getenv("QUIPSET_BINARY_DIR"); dir && *dir)
    return std::filesystem::path(dir) / "dawnlit";
  // Beside the test: the test binary lives in bootshow/ of the build tree.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "dawnlit";
}

struct ProgramResult {
  int code = -1;  // the exit code, or -signal when a signal ended it
  std::string out;
  std::string err;
  std::optional<console::ScreenImage> dump;  // nothing: no screen was opened
};

// A started program; its standard input is a pipe the test holds, or
// /dev/null.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::filesystem::path& directory,
          bool input_pipe = false)
      : out_path_(files_ / "out"), err_path_(files_ / "err"), dump_path_(files_ / "dump") {
    int input[2] = {-1, -1};
    if (input_pipe && ::pipe(input) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      int in = input_pipe ? input[0] : ::open("/dev/null", O_RDONLY);
      int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (input_pipe) ::close(input[1]);
      ::setenv("QUIPSET_TERMINAL", "none", 1);
      ::setenv("QUIPSET_SCREEN_DUMP", dump_path_.c_str(), 1);
      std::string program = dawnlit_program().string();
      std::vector<char*> argv{program.data()};
      std::vector<std::string> copies(args);
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (input_pipe) {
      ::close(input[0]);
      input_ = input[1];
    }
  }

  ~Program() {
    close_input();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Whether the program has installed its own handler for `signal`.
  bool catches(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
  }

  ProgramResult wait() {
    ProgramResult result;
    close_input();
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return result;
    waited_ = true;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = read_file(out_path_).value_or("");
    result.err = read_file(err_path_).value_or("");
    if (std::optional<std::string> dump = read_file(dump_path_);
        dump && dump->size() == console::kScreenBytes) {
      result.dump.emplace();
      std::copy(dump->begin(), dump->end(), result.dump->begin());
    }
    return result;
  }

 private:
  TempDir files_;
  std::filesystem::path out_path_, err_path_, dump_path_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
};

inline ProgramResult run_program(const std::vector<std::string>& args,
                                 const std::filesystem::path& directory) {
  return Program(args, directory).wait();
}

}  // namespace quipset::bootshow::testing
