// The names a run works with, derived from its one argument. A Linux path is
// used as given; the destination always lands in the current directory.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace quipset::converter {

struct Names {
  std::string source_path;       // the argument as given
  std::string source_name;       // the file name of the source: base name and extension
  std::string base_name;         // the file name before its last dot
  std::string extension;         // the last dot and what follows, or empty
  std::string destination_path;  // base name + ".TAG", relative to the current directory
  std::string destination_name;  // the same, as shown on the screen
};

// The base name is everything before the file name's last dot; dots that
// start the file name (a hidden file's) do not count.
Names source_names(std::string_view argument);

// The longest file name, in bytes, Linux file systems take.
inline constexpr std::size_t kLongestFileName = NAME_MAX;

// A base name of more than kLongestFileName - 4 bytes leaves ".TAG" no room:
// such a destination can never be created.
inline bool destination_too_long(const Names& names) {
  return names.destination_name.size() > kLongestFileName;
}

}  // namespace quipset::converter
