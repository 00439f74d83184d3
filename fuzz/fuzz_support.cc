/*
 * Runs the converter and the displayer inside the fuzzing process on the caller's in-memory files,
 * and hands back exit code and output as a ProgramRun. Each run is checked for leftovers before it
 * is returned, and a broken promise prints that run and ends the process.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bootshow/run.h"
#include "console/pc.h"
#include "converter/run.h"
#include "platform/replacement_file.h"
#include "testsupport/quillex_in_process.h"

namespace quipset::fuzz {
namespace {

// Opened once per process: every key wait reads its end at once.
int end_of_input() {
  // A static local, so later calls reuse the descriptor; it stays open until the process ends,
  // however many runs there are.
  static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd;
}

// Every run, however it ended, leaves no temporary file and no file open.
void require_no_leftovers(const MemoryFileSystem& files, const ProgramRun& run) {
  require(files.open_handles() == 0, "a file left open", run);
  for (const std::string& name : files.names()) {
    // is_temporary_name is given the last part of the path alone: for "A/B" that is "B", and a
    // name without a slash goes in whole.
    const std::size_t slash = name.rfind('/');
    require(
        !platform::is_temporary_name(slash == std::string::npos ? name : name.substr(slash + 1)),
        "a temporary file left", run);
  }
}

}  // namespace

ProgramRun run_converter(MemoryFileSystem& files, const std::string& argument) {
  // A new clock for each run, so that the same input meets the same times again; run_displayer
  // leaves the clock to its caller.
  testsupport::FixedClock clock = fixed_clock();
  testsupport::QuillexRun converted = testsupport::run_quillex_in_process({argument}, files, clock);
  ProgramRun run;
  run.code = converted.code;
  run.out = std::move(converted.out);
  run.err = std::move(converted.err);
  require_no_leftovers(files, run);
  return run;
}

ProgramRun run_displayer(MemoryFileSystem& files, const std::vector<std::string>& args,
                         console::Clock& clock) {
  std::ostringstream out, err;
  ProgramRun run;
  run.code = bootshow::run_dawnlit(
      args, [&clock] { return console::open_headless_pc(clock, end_of_input()); }, files, out, err);
  run.out = out.str();
  run.err = err.str();
  // Comes after out and err are filled in, since a finding prints them from run.
  require_no_leftovers(files, run);
  return run;
}

void finding(std::string_view what, const ProgramRun& run) {
  // A string_view need not end in a zero byte, so its length goes along as the precision.
  std::fprintf(stderr, "broken: %.*s\nexit code %d\nstandard output:\n%s\nstandard error:\n%s\n",
               static_cast<int>(what.size()), what.data(), run.code, run.out.c_str(),
               run.err.c_str());
  std::abort();
}

}  // namespace quipset::fuzz
