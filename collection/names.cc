#include "collection/names.h"

namespace quipset::collection {

DerivedNames derive_names(std::string_view argument) {
  std::size_t slash = argument.rfind('/');
  std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t extension_search = argument.find_first_not_of('.', name_start);
  std::size_t dot = extension_search == std::string_view::npos
                        ? std::string_view::npos
                        : argument.find('.', extension_search);
  if (dot == std::string_view::npos) {
    std::string base(argument);
    return {base + ".TAG", base + ".POI"};
  }
  return {std::string(argument), std::string(argument.substr(0, dot)) + ".POI"};
}

}  // namespace quipset::collection
