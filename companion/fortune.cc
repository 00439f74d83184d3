/*
 * Each call goes to the fortune function of the same name, and outcome() turns its result into the
 * commands' own type.
 */
#include "companion/fortune.h"

#include <utility>

namespace quipset::companion {

namespace {

Outcome<std::string> outcome(fortune::Made<std::string> made) {
  // What is not ok() must carry a failure, as it is dereferenced below unchecked.
  if (made.ok()) return std::move(made.value);
  // Any fault but kRefused, even one added later, becomes kTrouble.
  return Failure{made.failure->fault == fortune::Fault::kRefused ? kNegative : kTrouble,
                 std::move(made.failure->reason)};
}

}  // namespace

Outcome<std::string> tagline_record(std::string_view text, std::string_view from,
                                    std::optional<text::Encoding> encoding,
                                    const std::function<void(std::string_view)>& note) {
  return outcome(fortune::tagline_record(text, from, encoding, note));
}

Outcome<std::string> read_tagline_text(std::istream& in, std::string_view from) {
  return outcome(fortune::read_tagline_text(in, from));
}

Outcome<std::string> fortune_author(std::string_view name) {
  return outcome(fortune::fortune_author(name));
}

}  // namespace quipset::companion
