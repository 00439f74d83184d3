#include <iostream>
#include <string>
#include <vector>

#include "bootshow/run.h"
#include "console/files.h"
#include "console/pc.h"

int main(int argc, char** argv) {
  namespace console = quipset::console;
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = quipset::bootshow::run_dawnlit(
      args, [] { return console::open_pc(console::ScreenUse::kAlternateScreen); },
      console::posix_file_system(), std::cout, std::cerr);
  std::cout.flush();
  return code;
}
