/*
 * Derives the collection's and the pointer file's names from one argument.
 */
#include "bootshow/names.h"

#include "console/file_names.h"

namespace quipset::bootshow {

DerivedNames derive_names(std::string_view argument) {
  std::size_t dot = console::extension_start(argument);
  if (dot == argument.size()) {
    std::string base(argument);
    return {base + ".TAG", base + ".POI"};
  }
  // Only the extension is swapped: my.quotes.TAG gives my.quotes.POI.
  return {std::string(argument), std::string(argument.substr(0, dot)) + ".POI"};
}

}  // namespace quipset::bootshow
