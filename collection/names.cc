/*
 * Derives the collection and pointer names from an argument, tells whether a path leads to the
 * collection's own file, and finds names that differ from a missing one only in case. What is on
 * disk is asked of the FileSystem passed in, and a failed lookup yields false or an empty list
 * instead of an error.
 */
#include "collection/names.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_names.h"
#include "platform/printable_name.h"

namespace quipset::collection {

DerivedNames derive_names(std::string_view argument) {
  // A result equal to the length means no extension: "games" gives games.TAG and games.POI, while
  // "games.dat" is kept and paired with games.POI.
  std::size_t dot = platform::extension_start(argument);
  if (dot == argument.size()) {
    std::string base(argument);
    return {base + ".TAG", base + ".POI"};
  }
  return {std::string(argument), std::string(argument.substr(0, dot)) + ".POI"};
}

bool is_the_collection(platform::FileSystem& files, const std::string& path,
                       const std::string& collection_path, const platform::FileInfo& collection) {
  // Equal text settles it even when info() would fail; a different spelling needs the file's
  // identity.
  if (path == collection_path) return true;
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

namespace {

// Folds ASCII letters alone, so bytes of other characters must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

std::vector<std::string> names_in_other_case(platform::FileSystem& files, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Keeps the slash, so names found are spelled as the path was: "dir/foo" can give "dir/FOO", and
  // "foo" plain "FOO".
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(prefix.size());
  // A path ending in a slash has no name to compare, and an error other than ENOENT does not show
  // that the file is missing.
  if (name.empty() || files.info(path).error != ENOENT) return {};
  platform::Result<std::vector<std::string>> listed = files.names_in(platform::directory_of(path));
  if (!listed.ok()) return {};
  std::vector<std::string> found;
  for (const std::string& other : listed.value) {
    if (other == name || !equal_but_case(other, name)) continue;
    // Only a file would do: a directory of that name would not open either.
    const platform::Result<platform::FileInfo> info = files.info(prefix + other);
    if (info.ok() && !info.value.directory) found.push_back(prefix + other);
  }
  // Sorted so that the result does not depend on the order of the directory listing.
  std::sort(found.begin(), found.end());
  return found;
}

std::string other_case_hint(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string hint = "did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names read "a, b or c", two "a or b".
    if (i > 0) hint += i + 1 == names.size() ? " or " : ", ";
    hint += platform::printable_name(names[i]);
  }
  return hint + "? (file names tell case apart)";
}

}  // namespace quipset::collection
