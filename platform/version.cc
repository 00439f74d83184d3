/*
 * Builds the version line around the configured QUIPSET_VERSION and recognises an option given
 * alone.
 */
#include "platform/version.h"

namespace quipset::platform {

std::string_view package_version() { return QUIPSET_VERSION; }

std::string version_line(std::string_view program) {
  return std::string(program) + " (quipset) " + std::string(package_version()) + "\n";
}

bool is_sole_option(const std::vector<std::string>& args, std::string_view option) {
  // The size test comes first, so an empty list never reaches args[0].
  return args.size() == 1 && args[0] == option;
}

}  // namespace quipset::platform
