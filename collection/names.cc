/*
 * Derives the collection and pointer file names from an argument, and asks the file system whether
 * a path is the collection itself or is too long.
 */
#include "collection/names.h"

#include <cerrno>

#include "platform/file_names.h"

namespace quipset::collection {

DerivedNames derive_names(std::string_view argument) {
  std::size_t dot = platform::extension_start(argument);
  // No extension: "FOO" gives FOO.TAG and FOO.POI, while "FOO.TAR.GZ" is kept and gives
  // FOO.TAR.POI.
  if (dot == argument.size()) {
    std::string base(argument);
    return {base + ".TAG", base + ".POI"};
  }
  return {std::string(argument), std::string(argument.substr(0, dot)) + ".POI"};
}

bool is_the_collection(platform::FileSystem& files, const std::string& path,
                       const std::string& collection_path, const platform::FileInfo& collection) {
  if (path == collection_path) return true;
  // A path that cannot be looked up, such as one not yet written, counts as a different file.
  platform::Result<platform::FileInfo> file = files.info(path);
  return file.ok() && platform::same_file(file.value, collection);
}

bool pointer_is_collection(platform::FileSystem& files, const DerivedNames& names,
                           const platform::FileInfo& collection) {
  return is_the_collection(files, names.pointer, names.quipset, collection);
}

bool name_too_long(platform::FileSystem& files, const std::string& path) {
  return files.info(path).error == ENAMETOOLONG;
}

}  // namespace quipset::collection
