/*
 * Sorts a command's words in one pass into given options and operands, then answers lookups by
 * scanning the given list. Repeated options are all kept, in order.
 */
#include "companion/options.h"

#include <algorithm>

#include "companion/report.h"

namespace quipset::companion {

bool ParsedOptions::has(std::string_view name) const {
  return std::any_of(given.begin(), given.end(),
                     [&](const auto& option) { return option.first == name; });
}

const std::string& ParsedOptions::value(std::string_view name) const {
  // Static, so the reference returned for an option not given stays valid after the call.
  static const std::string kNone;
  for (auto option = given.rbegin(); option != given.rend(); ++option) {
    if (option->first == name) return option->second;
  }
  return kNone;
}

Outcome<ParsedOptions> parse_options(std::string_view command, std::span<const OptionSpec> options,
                                     OptionLook look, const std::vector<std::string>& words) {
  ParsedOptions parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool looks_like_option =
        look == OptionLook::kDash ? word.size() > 1 && word[0] == '-' : word.starts_with("--");
    if (options_done || !looks_like_option) {
      parsed.operands.push_back(word);
      continue;
    }
    // Only the first "--" is dropped: once options_done is set, the test above sends a second one
    // to the operands.
    if (word == "--") {
      options_done = true;
      continue;
    }
    auto spec = std::find_if(options.begin(), options.end(),
                             [&](const OptionSpec& option) { return option.name == word; });
    if (spec == options.end()) {
      return Failure{kTrouble, std::string(command) + " has no option " + quoted_word(word)};
    }
    std::string value;
    if (!spec->missing_value.empty()) {
      if (i + 1 == words.size()) return Failure{kTrouble, std::string(spec->missing_value)};
      // Moves i past the value, so in "--name --flag a" the word "--flag" is never matched as an
      // option.
      value = words[++i];
      if (spec->convert) {
        Outcome<std::string> converted = spec->convert(value);
        if (!converted.ok()) return *converted.failure;
        value = std::move(converted.value);
      }
    }
    // The name is a view of the spec's text, not of the word, so that text must outlive the result
    // while `words` need not.
    parsed.given.emplace_back(spec->name, std::move(value));
  }
  return parsed;
}

}  // namespace quipset::companion
