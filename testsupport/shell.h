// Shared by the tests that drive a terminal through tmux: what a shell
// command prints on its standard output.
#pragma once

#include <stdio.h>

#include <string>

namespace quipset::testsupport {

inline std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace quipset::testsupport
