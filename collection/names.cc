#include "collection/names.h"

#include <cerrno>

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

bool is_the_collection(console::FileSystem& files, const std::string& path,
                       const std::string& collection_path, const console::FileInfo& collection) {
  if (path == collection_path) return true;
  console::Result<console::FileInfo> file = files.info(path);
  return file.ok() && console::same_file(file.value, collection);
}

bool pointer_is_collection(console::FileSystem& files, const DerivedNames& names,
                           const console::FileInfo& collection) {
  return is_the_collection(files, names.pointer, names.quipset, collection);
}

bool name_too_long(console::FileSystem& files, const std::string& path) {
  return files.info(path).error == ENAMETOOLONG;
}

}  // namespace quipset::collection
