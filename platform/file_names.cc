/*
 * Plain string work on paths: both functions cut at the last '/', and neither looks at the file
 * system.
 */
#include "platform/file_names.h"

namespace quipset::platform {

std::size_t extension_start(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t first_not_dot = path.find_first_not_of('.', name_start);
  if (first_not_dot == std::string_view::npos) return path.size();
  std::size_t dot = path.rfind('.');
  // In "dir/.hidden" the last dot, at 4, lies before first_not_dot, 5, so the offset is the path's
  // size.
  return dot == std::string_view::npos || dot < first_not_dot ? path.size() : dot;
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace quipset::platform
