// The collection a quillex run replaces, in the scenes the fault,
// allocation and power-cut loops convert over: none yet, one the source
// covers, one that holds taglines the source lacks and one that is damaged
// (the last two kept beside the new file as q.TAG~). And the check every
// such run is held to, wherever it ended: the collection and its backups as
// a pair. A header only, as it checks with GoogleTest's expectations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/quipset_builder.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {

struct ReplacedCollectionScene {
  const char* name;
  // q.TAG before the run, if there is one.
  std::optional<std::string> old;
  // Whether a run that replaces it keeps it as a backup.
  bool kept = false;
};

// The scenes for the source tagline_source(any count, `lines`) converted as
// q.txt: its taglines are all one, `lines` lines of 70 x's.
inline std::vector<ReplacedCollectionScene> replaced_collection_scenes(int lines) {
  const std::vector<std::string> sources(static_cast<std::size_t>(lines), std::string(70, 'x'));
  // The source's tagline in order first, then two it lacks and the source's
  // again: compared in order, out of order and by key.
  const std::vector<std::vector<std::string>> lacking = {
      sources, {"Only the old collection", "holds this one."}, {"And this."}, sources};
  // The source's tagline, then one whose record runs past the end of the
  // file: found damaged only once the records written are held up to it.
  std::string damaged = quipset_of("Joe", {sources, {"Cut short in the old collection."}});
  damaged.resize(damaged.size() - 8);
  return {
      {"no collection yet", std::nullopt, false},
      {"a collection the source covers", quipset_of("Joe", {sources}), false},
      {"a collection holding taglines the source lacks", quipset_of("Joe", lacking), true},
      {"a damaged collection", damaged, true},
  };
}

// The files of a directory (those a test cares about) by name.
using NamedFiles = std::map<std::string, std::string>;

inline NamedFiles files_in(const std::filesystem::path& directory) {
  NamedFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files[entry.path().filename().string()] = read_file(entry.path()).value_or("");
  }
  return files;
}

// Whether `name` is one of the names a backup of q.TAG gets: q.TAG~, then
// q.TAG~2, q.TAG~3 and on.
inline bool is_backup_name(const std::string& name) {
  if (!name.starts_with("q.TAG~")) return false;
  const std::string number = name.substr(6);
  return number.empty() ||
         (number[0] != '0' && number.find_first_not_of("0123456789") == std::string::npos);
}

struct CollectionLeft {
  bool replaced = false;             // q.TAG is the new file
  std::vector<std::string> backups;  // the backups' names, in order
};

// What a run of `scene` that made (or would have made) `made` left: q.TAG
// the old file or the new one, whole; each backup the old file whole; none
// where the scene keeps nothing; and the old file never lost: where the
// scene keeps it, it is q.TAG or a backup, and where it does not, the new
// file (which holds every one of its taglines) or itself is q.TAG.
inline CollectionLeft expect_collection_and_backups(const NamedFiles& files,
                                                    const ReplacedCollectionScene& scene,
                                                    const std::string& made) {
  CollectionLeft left;
  const auto found = files.find("q.TAG");
  const std::optional<std::string> tag =
      found == files.end() ? std::nullopt : std::optional(found->second);
  left.replaced = tag == made && tag != scene.old;
  EXPECT_TRUE(tag == scene.old || tag == made)
      << "q.TAG: " << (tag ? std::to_string(tag->size()) + " bytes" : "no file");
  bool old_kept = tag == scene.old;
  for (const auto& [name, bytes] : files) {
    if (!is_backup_name(name)) continue;
    left.backups.push_back(name);
    EXPECT_TRUE(scene.old && bytes == *scene.old)
        << name << " is not the old collection: " << bytes.size() << " bytes";
    old_kept = old_kept || bytes == scene.old;
  }
  if (!scene.kept) {
    EXPECT_EQ(left.backups, std::vector<std::string>{}) << "a backup of a collection kept whole";
  }
  if (scene.kept) {
    EXPECT_TRUE(old_kept) << "the old collection is lost";
  }
  return left;
}

}  // namespace quipset::testsupport
