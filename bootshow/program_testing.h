// Starting the real dawnlit program, headless, in a directory of the
// test's choosing, and collecting what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bootshow/quipset_testing.h"
#include "testsupport/program.h"
#include "testsupport/screen_text.h"

namespace quipset::bootshow::testing {

struct ProgramResult {
  int code = -1;  // the exit code, or 128 + the signal that ended it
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
      : dump_path_(files_ / "dump"), running_(launch(args, directory, input_pipe, dump_path_)) {}

  pid_t pid() const { return running_.pid(); }
  bool catches(int signal) const { return running_.catches(signal); }
  void close_input() { running_.close_input(); }

  ProgramResult wait() {
    testsupport::Finished finished = running_.finish();
    const std::optional<std::string> dump = read_file(dump_path_);
    return {finished.code, std::move(finished.out), std::move(finished.err),
            dump ? testsupport::screen_image(*dump) : std::nullopt};
  }

 private:
  static testsupport::Launch launch(const std::vector<std::string>& args,
                                    const std::filesystem::path& directory, bool input_pipe,
                                    const std::filesystem::path& dump) {
    testsupport::Launch launch{
        .directory = directory,
        .environment = {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_SCREEN_DUMP", dump.string()}},
        .input_pipe = input_pipe};
    launch.args.push_back(testsupport::program_path("dawnlit").string());
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    return launch;
  }

  TempDir files_;
  std::filesystem::path dump_path_;
  testsupport::RunningProgram running_;
};

inline ProgramResult run_program(const std::vector<std::string>& args,
                                 const std::filesystem::path& directory) {
  return Program(args, directory).wait();
}

}  // namespace quipset::bootshow::testing
