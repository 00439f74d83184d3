// The messages of quipset's commands, written one way: "quipset: " before
// a message of the tool, a file's name or a word of the command line
// escaped through printable_name (any byte may be in them, and the terminal
// must not obey one), and FILE:LINE:COLUMN: for a place in a file, the form
// compilers use, so an editor can jump to it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "companion/exit_code.h"

namespace quipset::companion {

class Reporter {
 public:
  explicit Reporter(std::ostream& err) : err_(err) {}

  // "quipset: TEXT"
  void note(std::string_view text);
  // "quipset: FILE: TEXT"
  void about(std::string_view path, std::string_view text);
  // The same; returns `code`, for a command that ends there.
  ExitCode fail(std::string_view path, std::string_view text, ExitCode code = kTrouble);
  // "FILE:LINE:COLUMN: TEXT"
  void at(std::string_view path, std::uint64_t line, std::uint64_t column, std::string_view text);
  // A usage problem of `command` (none: of the tool): "quipset COMMAND:
  // PROBLEM" and "Try 'quipset help COMMAND'."; returns kTrouble.
  ExitCode usage(std::string_view command, std::string_view problem);

 private:
  std::ostream& err_;
};

// "FILE:LINE:COLUMN: ", the file's name escaped.
std::string place(std::string_view path, std::uint64_t line, std::uint64_t column);

// A word of the command line in double quotes, escaped: "\"--colour\"".
std::string quoted_word(std::string_view word);

}  // namespace quipset::companion
