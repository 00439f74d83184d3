// The commands that change a collection (add, remove, merge, git's merge
// driver, dedupe, edit), each with the files it starts from, for the fault,
// allocation, power-cut and kill loops: after any of them fails, each file
// is as it was or as a clean run leaves it, whole, and a collection and its
// pointer file are a pair: the old collection with its old cycle or the new
// one with the new cycle.
// Header only: it runs quipset's pick, which the test links.
#pragma once

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "collection/file_bytes.h"
#include "companion/edit.h"
#include "companion/run.h"
#include "platform/signals.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/scripted_terminal.h"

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
  // For quipset edit, the text the user's editor saves in place of the
  // one it is given; the text file edit keeps until it is converted is
  // named after `kept_prefix`, and a run that fails may leave it.
  std::optional<std::string> edited = std::nullopt;
  std::string kept_prefix = "";
};

inline std::vector<CollectionEdit> collection_edits() {
  const std::string q = quipset_of("Joe", {{"one"}, {"two", "lines"}, {"three"}, {"One!"}});
  const std::string r = quipset_of("Ann", {{"four"}, {"TWO lines"}});
  // The pointer files of remove, dedupe and a merge over its first
  // collection move: a tagline before the next one goes.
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
      {"merge over its first",
       {"merge", "-o", "Q.TAG", "Q.TAG", "R.TAG"},
       {{"Q.TAG", q}, {"R.TAG", r}, {"Q.POI", "00002"}},
       {"Q.TAG", "R.TAG", "Q.POI"},
       "Q.TAG",
       "Q.POI"},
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
      // The first tagline gone and one edited: the pointer file moves.
      {"edit",
       {"edit", "Q.TAG"},
       {{"Q.TAG", q}, {"Q.POI", "00002"}},
       {"Q.TAG", "Q.POI"},
       "Q.TAG",
       "Q.POI",
       "Joe\n-----\ntwo\nlines, edited\n-----\nthree\n-----\nOne!\n",
       "quipset-edit-"},
  };
}

// Runs the edit's command on `files` in the current directory, as
// run_quipset runs it; quipset edit runs on a terminal a test plays, its
// text file in the current directory and its editor writing the edit's
// text over it through `editor_files` (the editor is a program of its own:
// the faults of `files` are not its).
inline int run_collection_edit(const CollectionEdit& edit, std::ostream& out, std::ostream& err,
                               platform::FileSystem& files, platform::FileSystem& editor_files) {
  if (!edit.edited) return companion::run_quipset(edit.args, out, err, files, false);
  // As run_quipset runs a command: memory running out anywhere is said as it says it.
  try {
    ScriptedTerminal terminal({"q"});
    terminal.editor = [&](const std::string& file) {
      platform::EditorEnd end;
      const std::string saved = file + ".new";
      platform::Result<platform::FileHandle> made = editor_files.create_new(saved, 0600);
      if (!made.ok()) return platform::EditorEnd{made.error};
      int error = editor_files.write(
          made.value, std::span(reinterpret_cast<const std::uint8_t*>(edit.edited->data()),
                                edit.edited->size()));
      if (int closed = editor_files.close(made.value); error == 0) error = closed;
      if (error == 0) error = editor_files.rename(saved, file);
      end.error = error;
      return end;
    };
    platform::SignalCheckedFileSystem checked(files);
    companion::CommandContext cx{out, err, checked, false, false, companion::Reporter(err)};
    return companion::edit_collection(cx, edit.args[1], "editor", ".", terminal);
  } catch (const std::bad_alloc&) {
    return companion::report_memory_exhausted(err);
  }
}
inline int run_collection_edit(const CollectionEdit& edit, std::ostream& out, std::ostream& err,
                               platform::FileSystem& files) {
  return run_collection_edit(edit, out, err, files, files);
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
  const int code =
      companion::run_quipset({"pick", "--no-author", edit.cycled, "c"}, out, err, files, false);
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
