// How long the key wait may last: QUIPSET_WAIT=SECONDS in the environment,
// for a boot that must go on when nobody is at the keyboard. Once it has
// passed the run goes on as after a key. Unset or empty: until a key, as
// the login greeting has it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quipset::bootshow {

inline constexpr const char* kWaitVariable = "QUIPSET_WAIT";

struct WaitLimit {
  bool valid = true;  // false: the value is no number of seconds
  std::optional<std::chrono::seconds> limit;
};

// The limit `value` gives (null where the variable is unset): a whole
// number of seconds, 0 to 999999999, in decimal digits only.
WaitLimit parse_wait_limit(const char* value);

WaitLimit wait_limit_from_environment();

}  // namespace quipset::bootshow
