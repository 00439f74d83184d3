// The package's version and the options every program answers when given
// alone: --help and --version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quipset::platform {

// The version the build was configured with, one number for the package.
std::string_view package_version();

// The line --version prints: "NAME (quipset) VERSION" and a line end.
std::string version_line(std::string_view program);

// Whether `args` is `option` and nothing else. A file named like an option
// is still reached as "./--help".
bool is_sole_option(const std::vector<std::string>& args, std::string_view option);

}  // namespace quipset::platform
