// Reading a command's options from the words after its name, the one way
// every command does: options and operands in any order, "--" ends the
// options, an option that takes a value takes the next word whatever it is.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/outcome.h"

namespace quipset::companion {

struct OptionSpec {
  std::string_view name;  // "--author", "-i"
  // For an option that takes a value, the usage problem when the value is
  // missing ("--author needs a name"); empty for an option that takes none.
  std::string_view missing_value = {};
  // Turns the value given into the one the command works with, or says why
  // it cannot be one, as soon as it is read: a problem stops the reading
  // there. None keeps the value as it was given.
  Outcome<std::string> (*convert)(std::string_view value) = nullptr;
};

// Which words look like options: those that start with "--", or any word
// of two or more characters that starts with '-'. A word that looks like
// one but is none of the command's is refused; "-" alone is an operand.
enum class OptionLook { kDoubleDash, kDash };

struct ParsedOptions {
  std::vector<std::pair<std::string_view, std::string>> given;  // name and value, in order
  std::vector<std::string> operands;

  bool has(std::string_view name) const;
  // The value given last to `name`; empty when it was not given.
  const std::string& value(std::string_view name) const;
};

// Reads `words` against `options` in order, and fails at the first problem:
// a word that looks like an option and is none of them ("COMMAND has no
// option \"WORD\""), a value missing at the end (the option's
// missing_value), or one its convert refuses. All are usage problems.
Outcome<ParsedOptions> parse_options(std::string_view command, std::span<const OptionSpec> options,
                                     OptionLook look, const std::vector<std::string>& words);

}  // namespace quipset::companion
