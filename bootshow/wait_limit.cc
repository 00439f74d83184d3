/*
 * Turns the text of an environment variable into no limit, a limit in seconds, or an invalid mark.
 */
#include "bootshow/wait_limit.h"

#include <cstdlib>

namespace quipset::bootshow {

WaitLimit parse_wait_limit(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  const std::string_view text = value;
  // At most nine digits pass, so the sum below stays under 10^9 and cannot overflow.
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return {.valid = false, .limit = std::nullopt};
  }
  long long seconds = 0;
  for (char digit : text) seconds = seconds * 10 + (digit - '0');
  return {.valid = true, .limit = std::chrono::seconds(seconds)};
}

WaitLimit wait_limit_from_environment() { return parse_wait_limit(std::getenv(kWaitVariable)); }

}  // namespace quipset::bootshow
