#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "console/files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quipset::companion::run_quipset(args, std::cout, std::cerr,
                                         quipset::console::posix_file_system(),
                                         ::isatty(STDOUT_FILENO) == 1);
}
