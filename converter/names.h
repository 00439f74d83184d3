// The names a run works with, derived from its one argument. A Linux path is
// used as given; the destination always lands in the current directory.
#pragma once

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
Names derive_names(std::string_view argument);

// Whether the extension is ".TAG" in any case: such a file is a Quipset
// file already, and converting it would overwrite it with itself.
bool is_quipset_extension(std::string_view extension);

}  // namespace quipset::converter
