#include <iostream>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/pc.h"
#include "console/version.h"
#include "converter/endings.h"
#include "converter/run.h"

int main(int argc, char** argv) {
  using namespace quipset;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before the terminal is touched.
  if (console::is_sole_option(args, "--version")) {
    std::cout << console::version_line("quillex") << std::flush;
    return std::cout ? converter::kConverted : converter::kIoError;
  }
  std::unique_ptr<console::Pc> pc = console::open_pc(console::ScreenUse::kNormalScreen);
  int code = converter::run_quillex(args, *pc, console::posix_file_system(), std::cout, std::cerr);
  pc->close();
  return code;
}
