#include "collection/names.h"

#include "console/file_names.h"

namespace quipset::collection {

DerivedNames derive_names(std::string_view argument) {
  std::size_t dot = console::extension_start(argument);
  if (dot == argument.size()) {
    std::string base(argument);
    return {base + ".TAG", base + ".POI"};
  }
  return {std::string(argument), std::string(argument.substr(0, dot)) + ".POI"};
}

bool pointer_is_collection(console::FileSystem& files, const DerivedNames& names,
                           const console::FileInfo& collection) {
  if (names.pointer == names.quipset) return true;
  console::Result<console::FileInfo> pointer = files.info(names.pointer);
  return pointer.ok() && console::same_file(pointer.value, collection);
}

}  // namespace quipset::collection
