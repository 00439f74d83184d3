// What dawnlit writes to standard output: the usage banner and its three
// messages. Line ends are LF, the platform's own.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace quipset::bootshow {

inline constexpr std::string_view kInvalidMethodMessage =
    "\nInvalid Read Option! Only 'C' or 'R' \n\a";
inline constexpr std::string_view kInvalidFileMessage = "\nInvalid Quipset!\n\a";
inline constexpr std::string_view kTooBigMessage = "TagLine to BIG to be supported by Dawnlit!\n\n";

// A compiler date ("Jul 29 1993", or "Aug  5 1993" for a single-digit day)
// in the banner's form, the day always two digits: "Aug 05 1993".
std::string banner_date(std::string_view compiler_date);

void write_usage_banner(std::ostream& out);

}  // namespace quipset::bootshow
