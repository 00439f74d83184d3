// Reading a command line against the options a command declares, the one
// way every command's words are read: GNU's forms (--name=value and --name
// value, -ovalue and -o value, flags together as -ic), options before and
// after the operands, "--" ending the options. A value is typed as it is
// read: a whole number is parsed once, here, and a value a command checks
// is checked as soon as it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/outcome.h"

namespace quipset::companion {

enum class OptionType {
  kFlag,    // takes no value
  kText,    // takes a word, checked (and perhaps turned into another) by `convert`
  kNumber,  // takes a whole number, from 0 to `most`
};

struct OptionSpec {
  std::string_view name;  // "--author", "-i"
  OptionType type = OptionType::kFlag;
  // What the value is, in the problem when it is missing: "--author needs
  // a name".
  std::string_view value_name = {};
  // kText: turns the value given into the one the command works with, or
  // says why it cannot be one; none keeps the value as it was given.
  Outcome<std::string> (*convert)(std::string_view value) = nullptr;
  // kNumber: the largest the number may be.
  std::uint32_t most = UINT32_MAX;
};

constexpr OptionSpec flag_option(std::string_view name) { return {name}; }
constexpr OptionSpec text_option(std::string_view name, std::string_view value_name,
                                 Outcome<std::string> (*convert)(std::string_view) = nullptr) {
  return {name, OptionType::kText, value_name, convert};
}
constexpr OptionSpec number_option(std::string_view name, std::uint32_t most = UINT32_MAX) {
  return {name, OptionType::kNumber, "a number", nullptr, most};
}

// The options given and the operands, in the order of the words.
struct Arguments {
  struct Given {
    const OptionSpec* spec;
    std::string text;          // a kText option's value
    std::uint32_t number = 0;  // a kNumber option's
  };
  std::vector<Given> given;
  std::vector<std::string> operands;

  bool has(std::string_view name) const;
  // The value given last to `name`; empty or none when it was not given.
  const std::string& text(std::string_view name) const;
  std::optional<std::uint32_t> number(std::string_view name) const;
};

// The whole number of `word` (decimal digits only), at most `most`; or the
// usage problem, "WHAT: \"x1\" is not a whole number" or "WHAT: 70000 is
// out of range (0 to 65535)": the one wording of every count and tagline
// number of the command line.
Outcome<std::uint32_t> whole_number(std::string_view what, std::string_view word,
                                    std::uint32_t most = UINT32_MAX);

// Reads `words` against `options` in order, and fails at the first usage
// problem: a word that looks like an option (two or more characters that
// start with '-'; "-" alone is an operand) and is none of them ("no option
// \"WORD\""), a value missing ("--author needs a name"), a value given to a
// flag, or a value its type or check refuses.
Outcome<Arguments> read_arguments(std::span<const OptionSpec> options,
                                  const std::vector<std::string>& words);

}  // namespace quipset::companion
