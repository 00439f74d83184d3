// The parts of a file name both programs derive other names from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quipset::platform {

// Where the extension of the file name in `path` (the part after its last
// '/') starts: at the file name's last dot, or at the end of `path` when it
// has none. Dots that start the file name, as a hidden file's, do not count,
// and neither does a dot in a directory name.
std::size_t extension_start(std::string_view path);

// The directory the file named by `path` is in, as a path of its own: "."
// for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

}  // namespace quipset::platform
