// The commands that change a collection (add, remove, merge, dedupe), each
// with the files it starts from, for the fault, allocation and power-cut
// loops: after any of them fails, each file is as it was or as a clean run
// leaves it, whole.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/quipset_builder.h"

namespace quipset::testsupport {

struct CollectionEdit {
  std::string name;
  std::vector<std::string> args;             // quipset's, in the files' directory
  std::map<std::string, std::string> files;  // name and bytes, before the run
  std::vector<std::string> watched;          // the files the run may change or make
};

inline std::vector<CollectionEdit> collection_edits() {
  const std::string q = quipset_of("Joe", {{"one"}, {"two", "lines"}, {"three"}, {"One!"}});
  const std::string r = quipset_of("Ann", {{"four"}, {"TWO lines"}});
  return {
      {"add",
       {"add", "Q.TAG", "a", "new", "one"},
       {{"Q.TAG", q}, {"Q.POI", "00002"}},
       {"Q.TAG", "Q.POI"}},
      {"remove",
       {"remove", "Q.TAG", "1", "2"},
       {{"Q.TAG", q}, {"Q.POI", "00000"}},
       {"Q.TAG", "Q.POI"}},
      {"merge",
       {"merge", "-o", "M.TAG", "Q.TAG", "R.TAG"},
       {{"Q.TAG", q}, {"R.TAG", r}},
       {"Q.TAG", "R.TAG", "M.TAG"}},
      {"merge over an old file",
       {"merge", "-o", "M.TAG", "Q.TAG", "R.TAG"},
       {{"Q.TAG", q}, {"R.TAG", r}, {"M.TAG", r}},
       {"Q.TAG", "R.TAG", "M.TAG"}},
      {"dedupe", {"dedupe", "Q.TAG"}, {{"Q.TAG", q}, {"Q.POI", "00002"}}, {"Q.TAG", "Q.POI"}},
  };
}

// The contents of each watched file; std::nullopt for none.
using EditState = std::map<std::string, std::optional<std::string>>;

}  // namespace quipset::testsupport
