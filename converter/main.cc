#include <iostream>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/pc.h"
#include "converter/run.h"

int main(int argc, char** argv) {
  using namespace quipset;
  std::unique_ptr<console::Pc> pc = console::open_pc(console::ScreenUse::kNormalScreen);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = converter::run_quillex(args, *pc, console::posix_file_system(), std::cout, std::cerr);
  pc->close();
  return code;
}
