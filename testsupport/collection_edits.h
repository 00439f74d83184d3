// The commands that change a collection (add, remove, merge, git's merge
// driver, dedupe), each with the files it starts from, for the fault,
// allocation, power-cut and kill loops: after any of them fails, each file
// is as it was or as a clean run leaves it, whole, and a collection and its
// pointer file are a pair: the old collection with its old cycle or the new
// one with the new cycle.
// Header only: it runs quipset's pick, which the test links.
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/pick.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/quipset_builder.h"

namespace quipset::testsupport {

struct CollectionEdit {
  std::string name;
  std::vector<std::string> args;             // quipset's, in the files' directory
  std::map<std::string, std::string> files;  // name and bytes, before the run
  std::vector<std::string> watched;          // the files the run may change or make
  // The collection whose cycle the run moves, and its pointer file; empty
  // for none.
  std::string cycled = "";
  std::string pointer = "";
};

inline std::vector<CollectionEdit> collection_edits() {
  const std::string q = quipset_of("Joe", {{"one"}, {"two", "lines"}, {"three"}, {"One!"}});
  const std::string r = quipset_of("Ann", {{"four"}, {"TWO lines"}});
  // The pointer files of remove and dedupe move: a tagline before the
  // next one goes.
  return {
      {"add",
       {"add", "Q.TAG", "a", "new", "one"},
       {{"Q.TAG", q}, {"Q.POI", "00002"}},
       {"Q.TAG", "Q.POI"},
       "Q.TAG",
       "Q.POI"},
      {"remove",
       {"remove", "Q.TAG", "0", "2"},
       {{"Q.TAG", q}, {"Q.POI", "00002"}},
       {"Q.TAG", "Q.POI"},
       "Q.TAG",
       "Q.POI"},
      {"merge",
       {"merge", "-o", "M.TAG", "Q.TAG", "R.TAG"},
       {{"Q.TAG", q}, {"R.TAG", r}},
       {"Q.TAG", "R.TAG", "M.TAG"}},
      {"merge over an old file",
       {"merge", "-o", "M.TAG", "Q.TAG", "R.TAG"},
       {{"Q.TAG", q}, {"R.TAG", r}, {"M.TAG", r}},
       {"Q.TAG", "R.TAG", "M.TAG"}},
      // git's merge driver writes the merge in place of ours.
      {"merge-driver",
       {"merge-driver", "O.TAG", "A.TAG", "B.TAG"},
       {{"O.TAG", q},
        {"A.TAG", quipset_of("Joe", {{"one"}, {"three"}, {"One!"}, {"ours"}})},
        {"B.TAG", quipset_of("Joe", {{"one"}, {"two", "lines"}, {"three"}, {"One!"}, {"theirs"}})}},
       {"O.TAG", "A.TAG", "B.TAG"}},
      {"dedupe",
       {"dedupe", "Q.TAG"},
       {{"Q.TAG", quipset_of("Joe", {{"one"}, {"One!"}, {"two"}, {"three"}})}, {"Q.POI", "00002"}},
       {"Q.TAG", "Q.POI"},
       "Q.TAG",
       "Q.POI"},
  };
}

// The contents of each watched file; std::nullopt for none.
using EditState = std::map<std::string, std::optional<std::string>>;

// Where the cycle of the edit's collection stands in `state`: the
// collection, and what the next cyclic pick of it shows (with its exit
// code), the pointer file read as the programs read it.
struct Cycle {
  std::optional<std::string> collection;
  std::string next;
  friend bool operator==(const Cycle&, const Cycle&) = default;
};

inline Cycle cycle_of(const CollectionEdit& edit, const EditState& state) {
  MemoryFileSystem files;
  for (const auto& [name, bytes] : state) {
    if (bytes) files.put(name, Bytes(bytes->begin(), bytes->end()));
  }
  Cycle cycle;
  const auto collection = state.find(edit.cycled);
  if (collection != state.end()) cycle.collection = collection->second;
  std::ostringstream out, err;
  const int code = companion::run_pick({"--no-author", edit.cycled, "c"}, out, err, files);
  cycle.next = std::to_string(code) + ": " + out.str() + err.str();
  return cycle;
}

// Whether `left` holds the collection and its cycle as `before` or as
// `after` does, not one of each. Always true for an edit that moves no cycle.
inline bool cycle_old_or_new(const CollectionEdit& edit, const EditState& before,
                             const EditState& after, const EditState& left) {
  if (edit.cycled.empty()) return true;
  const Cycle now = cycle_of(edit, left);
  return now == cycle_of(edit, before) || now == cycle_of(edit, after);
}

}  // namespace quipset::testsupport
