// The two file names a run derives from its first argument: the Quipset
// file to open and the pointer file that remembers the cyclic place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace quipset::collection {

struct DerivedNames {
  std::string quipset;
  std::string pointer;
};

// Without an extension the argument gets ".TAG"; with one it is opened as
// given. The pointer file is the argument up to its extension, then ".POI":
// the converter's base name, so collections that differ only after a first
// dot (my.quotes, my.jokes) keep pointers of their own. The extension starts
// at the last dot of the file name (the part after the last '/'); dots that
// start the file name, as in a hidden file, do not count, and neither does a
// dot in a directory name.
DerivedNames derive_names(std::string_view argument);

// Whether the file a run would write as `path` is the collection opened as
// `collection_path`, `collection` being what the file system says of it: the
// same name, another name for it (a hard link, a name a case-blind file
// system takes for it, the same file reached through another directory) or
// a symlink to it. Replacing such a file would replace the collection, so
// every program checks each file it writes beside a collection with this
// before it writes anything.
bool is_the_collection(platform::FileSystem& files, const std::string& path,
                       const std::string& collection_path, const platform::FileInfo& collection);

// is_the_collection for the pointer file.
bool pointer_is_collection(platform::FileSystem& files, const DerivedNames& names,
                           const platform::FileInfo& collection);

// Whether the file system refuses `path` as too long (its file name, or the
// whole path): a file of that name can be neither read nor written. A
// collection's name may leave its pointer file's name no room.
bool name_too_long(platform::FileSystem& files, const std::string& path);

// The files beside `path`, in its directory, whose names differ from its
// file name only in the case of ASCII letters, each named as `path` names
// its own (QUOTES.TAG beside a missing QUOTES.tag; dir/Quotes.tag beside
// dir/quotes.tag), sorted. A name typed as the DOS habit has it, in any
// case, opens nothing on a file system that tells case apart: these are
// what the user meant. None when `path` is there itself or its directory
// cannot be read.
std::vector<std::string> names_in_other_case(platform::FileSystem& files, const std::string& path);

// "did you mean A? (file names tell case apart)", the names joined as "A or
// B", "A, B or C" and escaped; empty for none. For the line after the one
// that says a file would not open.
std::string other_case_hint(const std::vector<std::string>& names);

}  // namespace quipset::collection
