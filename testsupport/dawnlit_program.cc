/*
 * Runs dawnlit without a terminal and, once it has ended, pairs its exit code and output with the
 * screen read back from a dump file in a temporary directory that the object owns.
 */
#include "testsupport/dawnlit_program.h"

#include "testsupport/screen_text.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {
namespace {

Launch headless_launch(const std::vector<std::string>& args, const std::filesystem::path& directory,
                       bool input_pipe, const std::filesystem::path& dump) {
  Launch launch{
      .directory = directory,
      .environment = {{"QUIPSET_TERMINAL", "none"}, {"QUIPSET_SCREEN_DUMP", dump.string()}},
      .input_pipe = input_pipe};
  launch.args.push_back(program_path("dawnlit").string());
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  return launch;
}

}  // namespace

// The initializers depend on the header's member order: the directory exists before the path is
// built from it, and the path before the launch uses it.
DawnlitProgram::DawnlitProgram(const std::vector<std::string>& args,
                               const std::filesystem::path& directory, bool input_pipe)
    : dump_path_(files_ / "dump"),
      running_(headless_launch(args, directory, input_pipe, dump_path_)) {}

DawnlitResult DawnlitProgram::wait() {
  Finished finished = running_.finish();
  // Read only after finish() has returned, so a dump still being written is not picked up.
  const std::optional<std::string> dump = read_file(dump_path_);
  return {finished.code, std::move(finished.out), std::move(finished.err),
          dump ? screen_image(*dump) : std::nullopt};
}

}  // namespace quipset::testsupport
