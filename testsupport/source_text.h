// Sources written by the tests, of any size.
#pragma once

#include <string>

namespace quipset::testsupport {

// A source of `taglines` taglines of `lines` lines of 70 bytes each, with
// CR LF line ends.
inline std::string tagline_source(int taglines, int lines) {
  const std::string line = std::string(70, 'x') + "\r\n";
  std::string tagline = "-----\r\n";
  for (int i = 0; i < lines; ++i) tagline += line;
  std::string source = "Joe\r\n";
  source.reserve(source.size() + tagline.size() * static_cast<std::size_t>(taglines));
  for (int i = 0; i < taglines; ++i) source += tagline;
  return source;
}

}  // namespace quipset::testsupport
