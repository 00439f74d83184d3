/*
 * Turns the words of a command line into options and operands in one pass, stopping at the first
 * problem. read_arguments sorts each word into an operand, a long option or a run of letters, and
 * typed converts a value before it is stored, so a command finds only accepted values. The lookups
 * on Arguments then go by name. Each stored option points into the caller's option table, which
 * must outlive the Arguments.
 */
#include "companion/options.h"

#include <algorithm>
#include <charconv>

#include "companion/report.h"

namespace quipset::companion {
namespace {

const OptionSpec* find_option(std::span<const OptionSpec> options, std::string_view name) {
  // Names match exactly, so a shortened "--auth" does not find "--author".
  auto spec = std::find_if(options.begin(), options.end(),
                           [&](const OptionSpec& option) { return option.name == name; });
  return spec == options.end() ? nullptr : &*spec;
}

Failure usage_problem(std::string reason) { return Failure{kTrouble, std::move(reason)}; }

// The value of `spec` given as `value`, typed.
Outcome<Arguments::Given> typed(const OptionSpec& spec, std::string_view value) {
  Arguments::Given given{&spec, {}, 0};
  if (spec.type == OptionType::kNumber) {
    Outcome<std::uint32_t> number = whole_number(spec.name, value, spec.most);
    if (!number.ok()) return *number.failure;
    given.number = number.value;
  } else if (spec.convert) {
    Outcome<std::string> converted = spec.convert(value);
    if (!converted.ok()) return *converted.failure;
    given.text = std::move(converted.value);
  } else {
    given.text = std::string(value);
  }
  return given;
}

}  // namespace

bool Arguments::has(std::string_view name) const {
  return std::any_of(given.begin(), given.end(),
                     [&](const Given& option) { return option.spec->name == name; });
}

const std::string& Arguments::text(std::string_view name) const {
  // Static because a reference to it is returned and must outlast the call.
  static const std::string kNone;
  // Searched from the end, so a repeated option yields its last value: "-n 3 -n 7" gives 7.
  for (auto option = given.rbegin(); option != given.rend(); ++option) {
    if (option->spec->name == name) return option->text;
  }
  return kNone;
}

std::optional<std::uint32_t> Arguments::number(std::string_view name) const {
  for (auto option = given.rbegin(); option != given.rend(); ++option) {
    // An option of another type that was given yields 0 here, since none means only that the name
    // was absent.
    if (option->spec->name == name) return option->number;
  }
  return std::nullopt;
}

Outcome<std::uint32_t> whole_number(std::string_view what, std::string_view word,
                                    std::uint32_t most) {
  std::uint64_t number = 0;
  // Checked apart from the parse, which would stop quietly at the "x" of "12x"; such a word is
  // then called no number rather than out of range.
  const bool digits =
      !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  if (!digits) {
    return usage_problem(std::string(what) + ": " + quoted_word(word) + " is not a whole number");
  }
  // Parsing in 64 bits lets 4294967296 through to the comparison with `most`, while a number too
  // long even for 64 bits sets `error`. Past this test the cast to 32 bits loses nothing.
  if (error != std::errc() || end != word.data() + word.size() || number > most) {
    return usage_problem(std::string(what) + ": " + std::string(word) + " is out of range (0 to " +
                         std::to_string(most) + ")");
  }
  return static_cast<std::uint32_t>(number);
}

Outcome<Arguments> read_arguments(std::span<const OptionSpec> options,
                                  const std::vector<std::string>& words) {
  Arguments read;
  bool options_done = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word is an operand too, as is "-x" once "--" has been seen.
    if (options_done || word.size() < 2 || word[0] != '-') {
      read.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_done = true;
      continue;
    }
    // The value of an option that takes one: after its '=' or its letter,
    // else the next word, whatever it looks like.
    auto value_of = [&](const OptionSpec& spec,
                        std::optional<std::string_view> attached) -> Outcome<Arguments::Given> {
      // An attached value may be empty: "--author=" gives the empty text and leaves the next word
      // alone.
      if (attached) return typed(spec, *attached);
      if (i + 1 == words.size()) {
        return usage_problem(std::string(spec.name) + " needs " + std::string(spec.value_name));
      }
      // Advances the outer loop's own index, captured by reference, so the value is not read again
      // as an operand or option. Even "--" is taken as a value here.
      return typed(spec, words[++i]);
    };
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      // With no '=' `equals` is npos, and substr takes the whole word.
      const std::string_view name = std::string_view(word).substr(0, equals);
      const OptionSpec* spec = find_option(options, name);
      if (!spec) return usage_problem("no option " + quoted_word(name));
      std::optional<std::string_view> attached;
      if (equals != std::string::npos) attached = std::string_view(word).substr(equals + 1);
      if (spec->type == OptionType::kFlag) {
        if (attached) return usage_problem(std::string(name) + " takes no value");
        read.given.push_back({spec, {}, 0});
        continue;
      }
      Outcome<Arguments::Given> given = value_of(*spec, attached);
      if (!given.ok()) return *given.failure;
      read.given.push_back(std::move(given.value));
      continue;
    }
    // Short options, one a letter: flags may stand together (-ic), and an
    // option that takes a value takes the rest of the word, or the next.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const std::string name{'-', word[at]};
      const OptionSpec* spec = find_option(options, name);
      // Quotes the whole word when its first letter is unknown; for "-ix" with -i a flag, only
      // "-x" is named.
      if (!spec) return usage_problem("no option " + quoted_word(at == 1 ? word : name));
      if (spec->type == OptionType::kFlag) {
        read.given.push_back({spec, {}, 0});
        continue;
      }
      std::optional<std::string_view> attached;
      // The rest of the word is taken as it stands: "-n5" gives "5", and "-n=5" gives "=5".
      if (at + 1 < word.size()) attached = std::string_view(word).substr(at + 1);
      Outcome<Arguments::Given> given = value_of(*spec, attached);
      if (!given.ok()) return *given.failure;
      read.given.push_back(std::move(given.value));
      // The remaining letters, if any, were the value and must not be read as options.
      break;
    }
  }
  return read;
}

}  // namespace quipset::companion
