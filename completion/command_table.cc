// Prints quipset's command table for the completion test: a line "quipset"
// and the tool's options, then a line a command, its name and its options.
#include <iostream>

#include "companion/commands.h"

int main() {
  std::cout << "quipset";
  for (std::string_view option : quipset::companion::tool_options()) std::cout << ' ' << option;
  std::cout << '\n';
  for (const quipset::companion::Command& command : quipset::companion::commands()) {
    std::cout << command.name;
    for (const quipset::companion::OptionSpec& option : command.options) {
      std::cout << ' ' << option.name;
    }
    std::cout << '\n';
  }
  return 0;
}
