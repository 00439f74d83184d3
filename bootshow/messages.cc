/*
 * Writes the usage text, dated with the day this source was compiled, which banner_date first
 * brings to two digits.
 */
#include "bootshow/messages.h"

namespace quipset::bootshow {

std::string banner_date(std::string_view compiler_date) {
  std::string date(compiler_date);
  // Index 4 is the day's tens place, blank in "Aug  5 1993"; shorter strings pass unchanged.
  if (date.size() > 4 && date[4] == ' ') date[4] = '0';
  return date;
}

void write_usage_banner(std::ostream& out) {
  out << "Dawnlit v1.0 - boot displayer from the Quipset workshop - " << banner_date(__DATE__)
      << "\n"
      << "Quipsets(C) format and its reading library 1990-1993\n"
      << "\n"
      << "Syntax: DAWNLIT [path]QuipsetName[.TAG] C | R\n"
      << "C - Use Ciclic Read Method\n"
      << "R - Use Random Read Method\n";
}

}  // namespace quipset::bootshow
