#include "companion/edit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_request.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "testsupport/checked_taglines.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
#include "testsupport/scripted_terminal.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tmux_pane.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using Lines = std::vector<std::string>;
using testsupport::quipset_of;
using testsupport::read_file;
using testsupport::ScriptedTerminal;
using testsupport::write_file;

struct Ran {
  int code;
  std::string out;
  std::string err;
};

using testsupport::checked_taglines;

class Edit : public ::testing::Test {
 protected:
  // The editor: a shell script of `body`, with the file to edit as $1.
  std::string editor(const std::string& body, const std::string& name = "editor.sh") {
    const std::string path = dir_.file(name);
    write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  Ran edit(const std::string& editor, ScriptedTerminal& terminal, const std::string& path = "") {
    std::ostringstream out, err;
    CommandContext cx{out, err, platform::posix_file_system(), false, false, Reporter(err)};
    const int code =
        edit_collection(cx, path.empty() ? tag_ : path, editor, temporary_.path(), terminal);
    return {code, out.str(), err.str()};
  }
  Ran edit(const std::string& editor) {
    ScriptedTerminal terminal;
    return edit(editor, terminal);
  }

  // The files the edit left in the temporary directory.
  std::vector<std::string> kept() const { return temporary_.names(); }

  testsupport::TempDir dir_;
  testsupport::TempDir temporary_;
  std::string tag_ = dir_.file("Q.TAG");
  std::string pointer_ = dir_.file("Q.POI");
};

// The text the editor gets is extract --utf8's; what it saves replaces
// the collection. A tagline left alone keeps its record byte for byte,
// even a byte its text cannot give back (0xFF, drawn as a blank, comes
// back as a space; a BEL, drawn as a bullet, as the small bullet).
TEST_F(Edit, TheEditedTextReplacesTheCollectionAndUntouchedTaglinesKeepTheirBytes) {
  const std::string old = quipset_of("Joe", {{"one"},
                                             {"keep\xFF"
                                              "this\a"},
                                             {"two", "lines"},
                                             {"three"}});
  write_file(tag_, old);
  const std::string seen = dir_.file("seen.txt");
  const Ran r = edit(editor("cp \"$1\" '" + seen + "'\nsed -i 's/^lines$/lines, edited/' \"$1\""));
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(read_file(seen),
            "Joe\n-----\none\n-----\nkeep\u00A0this\u2022\n-----\ntwo\nlines\n"
            "-----\nthree\n");
  EXPECT_EQ(r.out, "4 taglines written\n");
  EXPECT_EQ(read_file(tag_), quipset_of("Joe", {{"one"},
                                                {"keep\xFF"
                                                 "this\a"},
                                                {"two", "lines, edited"},
                                                {"three"}}));
  EXPECT_EQ(kept(), std::vector<std::string>{}) << "the text is removed once converted";
}

// A text of many blocks goes out and comes back a block at a time: a
// change of one byte in its last block is met, as is none at all.
TEST_F(Edit, AChangeAnywhereInALargeTextIsMet) {
  std::vector<Lines> taglines;
  for (int n = 0; n < 5000; ++n) {
    std::string line = "tagline " + std::to_string(n) + " ";
    line.resize(60, 'x');
    taglines.push_back({line});
  }
  const std::string old = quipset_of("Joe", taglines);
  struct Case {
    const char* name;
    std::string sed;
    std::vector<Lines> after;
    std::string out;
  };
  std::vector<Lines> last_changed = taglines;
  last_changed.back().back().back() = 'y';
  std::vector<Lines> first_moved(taglines.begin() + 1, taglines.end());
  first_moved.push_back(taglines.front());
  const std::vector<Case> cases = {
      {"none", "", taglines, "no changes\n"},
      {"the last byte but its line end", "$s/x$/y/", last_changed, "5000 taglines written\n"},
      {"the first tagline moved to the end", "2,3d;$a -----\\n" + taglines[0][0], first_moved,
       "5000 taglines written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, old);
    const Ran r = edit(editor(c.sed.empty() ? "true" : "sed -i '" + c.sed + "' \"$1\""));
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(tag_), quipset_of("Joe", c.after));
    EXPECT_EQ(kept(), std::vector<std::string>{});
  }
}

TEST_F(Edit, TheTextFileIsPrivateAndTheAuthorLineNamesTheAuthor) {
  write_file(tag_, quipset_of("Joe", {{"one"}}));
  const std::string mode = dir_.file("mode");
  const Ran r =
      edit(editor("stat -c %a \"$1\" > '" + mode + "'\nsed -i '1s/.*/Ann Other/' \"$1\""));
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(read_file(mode), "600\n");
  EXPECT_EQ(read_file(tag_), quipset_of("Ann Other", {{"one"}}));
}

// Whatever the editor does short of saving a clean text, the collection
// stays as it was, byte for byte, and the text is kept and named; an
// error in the text is named by the text's line and column, and asked
// about.
TEST_F(Edit, NothingChangesUnlessTheTextIsCleanAndTheTextIsKept) {
  struct Case {
    const char* name;
    std::string script;
    int code;
    std::string said;
    bool text_kept;
    int questions;
  };
  const std::string long_line(71, 'x');
  const std::vector<Case> cases = {
      {"left alone", "true", kSuccess, "", false, 0},
      {"saved unchanged", "cat \"$1\" > \"$1.x\" && mv \"$1.x\" \"$1\"", kSuccess, "", false, 0},
      {"exits non-zero", "sed -i 's/one/uno/' \"$1\"; exit 3", kTrouble,
       "ended with exit code 3; nothing changed", true, 0},
      {"not there", "", kTrouble, "was not found (exit code 127); nothing changed", true, 0},
      {"killed", "sed -i 's/one/uno/' \"$1\"; kill -9 $$", kTrouble, "; nothing changed", true, 0},
      {"made unreadable", "rm \"$1\" && mkdir \"$1\"", kTrouble, "cannot read", true, 0},
      {"emptied", ": > \"$1\"", kNegative, ":1:1: error: the file is empty", true, 1},
      {"a line too long", "sed -i 's/^one$/" + long_line + "/' \"$1\"", kNegative,
       ":3:71: error: the line has 71 characters; at most 70 are allowed", true, 1},
      {"a character code page 437 lacks", "sed -i 's/^one$/a \xE2\x98\x83/' \"$1\"", kNegative,
       ":3:3: error: U+2603 '\xE2\x98\x83' has no code page 437 form", true, 1},
      {"no separator left", "sed -i '/^-----$/d' \"$1\"", kNegative,
       ": error: no tagline separator", true, 1},
      {"words above the first separator", "sed -i '1a new words' \"$1\"", kNegative,
       ":2:1: error: this line is above the first separator", true, 1},
      {"blanks above the first separator", "sed -i '1s/$/\\n \\t/' \"$1\"", kSuccess, "", false, 0},
  };
  const std::string old = quipset_of("Joe", {{"one"}, {"two"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, old);
    std::filesystem::remove_all(temporary_.path());
    std::filesystem::create_directory(temporary_.path());
    ScriptedTerminal terminal({"q"});
    const Ran r = edit(c.script.empty() ? "/nonexistent/editor" : editor(c.script), terminal);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(read_file(tag_), old);
    EXPECT_EQ(terminal.questions, c.questions);
    if (c.code == kSuccess) {
      EXPECT_EQ(r.out, "no changes\n");
    }
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.err;
    ASSERT_EQ(terminal.edited.size(), 1u);
    const std::string text = terminal.edited[0];
    EXPECT_EQ(std::filesystem::exists(text), c.text_kept);
    if (c.text_kept) {
      EXPECT_NE(r.err.find("your text is kept in " + text + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(kept().size(), 1u);
    } else {
      EXPECT_EQ(kept(), std::vector<std::string>{});
    }
    if (c.questions != 0) {
      EXPECT_NE(r.err.find(text + ":"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("What now? (e)dit again, (q)uit and change nothing: "),
                std::string::npos);
    }
  }
}

// (e)dit again opens the same text, the user's mistake in it, until it
// is clean; an answer that is neither is asked again, and the end of
// input quits.
TEST_F(Edit, EditAgainReopensTheSameTextUntilItIsClean) {
  write_file(tag_, quipset_of("Joe", {{"one"}, {"two"}}));
  const std::string script = editor(
      "if [ -e '" + dir_.file("once") + "' ]; then sed -i 's/^x*$/fixed/' \"$1\"; else touch '" +
      dir_.file("once") + "'; sed -i '3s/.*/" + std::string(80, 'x') + "/' \"$1\"; fi");
  ScriptedTerminal terminal({"what?", "e"});
  const Ran r = edit(script, terminal);
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(terminal.questions, 2);
  ASSERT_EQ(terminal.edited.size(), 2u);
  EXPECT_EQ(terminal.edited[0], terminal.edited[1]);
  EXPECT_EQ(checked_taglines(read_file(tag_)), (std::vector<Lines>{{"fixed"}, {"two"}}));

  std::filesystem::remove(dir_.file("once"));
  ScriptedTerminal gone_away;  // no answer at all
  EXPECT_EQ(edit(script, gone_away).code, kNegative);
  EXPECT_EQ(checked_taglines(read_file(tag_)), (std::vector<Lines>{{"fixed"}, {"two"}}));
}

// Words typed between the author line and the first separator would be
// dropped by the conversion: they are an error, named at the first line
// holding more than blanks in place of check's warning, until a separator
// above them makes them a tagline.
TEST_F(Edit, WordsAboveTheFirstSeparatorAreAskedAboutUntilTheyAreATagline) {
  write_file(tag_, quipset_of("Joe", {{"one"}, {"two"}}));
  const std::string once = dir_.file("once");
  const std::string script =
      editor("if [ -e '" + once + "' ]; then sed -i '2s/^$/-----/' \"$1\"; else touch '" + once +
             "'; sed -i '1s/$/\\n\\nnew words\\nmore words/' \"$1\"; fi");
  ScriptedTerminal terminal({"e"});
  const Ran r = edit(script, terminal);
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(terminal.questions, 1);
  ASSERT_EQ(terminal.edited.size(), 2u);
  const std::string& text = terminal.edited[0];
  EXPECT_EQ(r.err, text +
                       ":3:1: error: this line and 1 more are above the first separator, where "
                       "nothing is kept; put a separator (\"-----\") above them to keep them as "
                       "taglines, or delete them\n"
                       "quipset: " +
                       text +
                       ": 1 error, 0 warnings; nothing changed yet\n"
                       "What now? (e)dit again, (q)uit and change nothing: ");
  EXPECT_EQ(checked_taglines(read_file(tag_)),
            (std::vector<Lines>{{"new words", "more words"}, {"one"}, {"two"}}));
}

// A signal while the editor runs or the text is converted ends the run
// with 128 + its number, the collection as it was and the text kept.
TEST_F(Edit, ASignalLeavesTheCollectionAndKeepsTheText) {
  const std::string old = quipset_of("Joe", {{"one"}});
  write_file(tag_, old);
  platform::watch_termination_signals();
  // The editor's parent is the shell quipset starts it through.
  const std::string script =
      editor("sed -i 's/one/uno/' \"$1\"\nkill -TERM $(ps -o ppid= -p $PPID)\nsleep 0.1");
  ScriptedTerminal terminal;
  std::ostringstream out, err;
  platform::SignalCheckedFileSystem files(platform::posix_file_system());
  CommandContext cx{out, err, files, false, false, Reporter(err)};
  int code = 0;
  try {
    code = edit_collection(cx, tag_, script, temporary_.path(), terminal);
  } catch (const platform::ExitRequest& request) {
    code = request.code;
  }
  platform::clear_termination_signal();
  EXPECT_EQ(code, 128 + SIGTERM) << err.str();
  EXPECT_EQ(read_file(tag_), old);
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_EQ(read_file(temporary_ / kept()[0]), "Joe\n-----\nuno\n");
  EXPECT_NE(err.str().find("your text is kept in " + terminal.edited.at(0)), std::string::npos)
      << err.str();
}

TEST_F(Edit, StandardInputThatIsNoTerminalIsRefusedBeforeAnythingIsMade) {
  write_file(tag_, quipset_of("Joe", {{"one"}}));
  ScriptedTerminal terminal({}, false);
  const Ran r = edit(editor("sed -i 's/one/uno/' \"$1\""), terminal);
  EXPECT_EQ(r.code, kTrouble);
  EXPECT_EQ(r.err,
            "quipset: edit needs a terminal on standard input, for the editor and its questions\n");
  EXPECT_TRUE(terminal.edited.empty());
  EXPECT_EQ(kept(), std::vector<std::string>{});
}

// A collection another command replaced while the editor ran is not
// overwritten: both it and the user's text stay.
TEST_F(Edit, ACollectionChangedMeanwhileIsKeptAndSoIsTheText) {
  write_file(tag_, quipset_of("Joe", {{"one"}}));
  const std::string other = quipset_of("Joe", {{"one"}, {"added meanwhile"}});
  write_file(dir_.file("other"), other);
  const Ran r =
      edit(editor("sed -i 's/one/uno/' \"$1\"\ncp '" + dir_.file("other") + "' '" +
                  dir_.file("new") + "' && mv '" + dir_.file("new") + "' '" + tag_ + "'"));
  EXPECT_EQ(r.code, kTrouble);
  EXPECT_NE(r.err.find("changed while it was edited"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(tag_), other);
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_EQ(read_file(temporary_ / kept()[0]), "Joe\n-----\nuno\n");
}

TEST_F(Edit, ADamagedCollectionIsRefusedBeforeTheEditorRuns) {
  std::string bytes = quipset_of("Joe", {{"one"}, {"two"}});
  bytes.back() ^= 1;  // a record's CRC no longer fits
  write_file(tag_, bytes);
  ScriptedTerminal terminal;
  const Ran r = edit(editor("true"), terminal);
  EXPECT_EQ(r.code, kTrouble) << r.err;
  EXPECT_TRUE(terminal.edited.empty());
  EXPECT_EQ(read_file(tag_), bytes);
}

// The cycle goes on at the tagline that would have come next: where it
// stands now, edited or moved, or the one after it when it is gone.
TEST_F(Edit, TheCycleGoesOnAtTheTaglineThatWouldHaveComeNext) {
  struct Case {
    const char* name;
    const char* sed;  // on the text, where tagline n is line 2n + 3
    std::vector<Lines> after;
    std::string pointer;  // the tagline shown last, as the new collection numbers it
  };
  // The pointer shows tagline 1 last: "c" comes next.
  const std::vector<Case> cases = {
      {"a tagline before it gone", "2,3d", {{"b"}, {"c"}, {"d"}}, "00000"},
      {"it edited", "s/^c$/C!/", {{"a"}, {"b"}, {"C!"}, {"d"}}, "00001"},
      {"it gone", "6,7d", {{"a"}, {"b"}, {"d"}}, "00001"},
      {"it moved to the end", "6,7d;$a -----\\nc", {{"a"}, {"b"}, {"d"}, {"c"}}, "00002"},
      {"one put before it", "5a -----\\nnew", {{"a"}, {"b"}, {"new"}, {"c"}, {"d"}}, "00002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, quipset_of("Joe", {{"a"}, {"b"}, {"c"}, {"d"}}));
    write_file(pointer_, "00001");
    const Ran r = edit(editor(std::string("sed -i '") + c.sed + "' \"$1\""));
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(checked_taglines(read_file(tag_)), c.after);
    EXPECT_EQ(read_file(pointer_), c.pointer);
  }
}

TEST_F(Edit, ASymbolicLinkStaysALinkToTheFileEdited) {
  std::filesystem::create_directory(dir_ / "tags");
  const std::string target = dir_.file("tags/REAL.TAG");
  write_file(target, quipset_of("Joe", {{"one"}}));
  std::filesystem::create_symlink("tags/REAL.TAG", dir_ / "LINK.TAG");
  ScriptedTerminal terminal;
  const Ran r = edit(editor("sed -i 's/one/uno/' \"$1\""), terminal, dir_.file("LINK.TAG"));
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "LINK.TAG"));
  EXPECT_EQ(checked_taglines(read_file(target)), (std::vector<Lines>{{"uno"}}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tags" / ".quipset.lock"));
}

TEST(PairTaglines, EachTaglineIsPairedWithTheOneItWas) {
  constexpr std::uint32_t kNew = kNotBefore;
  struct Case {
    const char* name;
    std::vector<std::string_view> before, now;
    std::vector<std::uint32_t> pairs;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the same",         {"a", "b", "c"}, {"a", "b", "c"},      {0, 1, 2}},
      {"one gone",         {"a", "b", "c"}, {"a", "c"},           {0, 2}},
      {"one edited",       {"a", "b", "c"}, {"a", "B", "c"},      {0, 1, 2}},
      {"one put in",       {"a", "b"},      {"a", "x", "b"},      {0, kNew, 1}},
      {"moved to the end", {"a", "b", "c"}, {"b", "c", "a"},      {1, 2, 0}},
      {"twins",            {"a", "a", "b"}, {"a", "b"},           {0, 2}},
      {"all new",          {"a", "b"},      {"x", "y", "z"},      {0, 1, kNew}},
      {"from nothing",     {},              {"x"},                {kNew}},
      {"edited and gone",  {"a", "b", "c", "d"}, {"a", "B", "d"}, {0, 1, 3}},
  };
  // clang-format on
  // Each tagline known by a hash of its text, as the edit knows it.
  const auto hashes = [](const std::vector<std::string_view>& texts) {
    std::vector<std::uint64_t> out;
    for (std::string_view text : texts) out.push_back(std::hash<std::string_view>{}(text));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pair_taglines(hashes(c.before), hashes(c.now)), c.pairs);
  }
}

// The program itself, with vi on a real terminal: the editor users meet.
TEST(EditProgram, ViOnATerminalEditsTheCollection) {
  if (!testsupport::tmux_installed() || !std::filesystem::exists("/usr/bin/vi")) {
    QUIPSET_SKIP_OUTSIDE_CI() << "needs tmux and vi";
  }
  testsupport::TempDir dir;
  write_file(dir / "Q.TAG", quipset_of("Joe", {{"one"}, {"two"}}));
  const testsupport::PaneScript script(
      dir.path(), "HOME=" + dir.path().string() + " TMPDIR=" + dir.path().string() + " VISUAL=vi " +
                      testsupport::program_path("quipset").string() + " edit Q.TAG");
  testsupport::TmuxPane pane(dir.path(), script.command());
  ASSERT_TRUE(pane.started()) << pane.start_output();
  ASSERT_TRUE(pane.shows("-----")) << pane.screen();
  // To the last line, a new tagline after it, then save and quit.
  pane.keys("Escape 'Go-----' Enter 'from vi' Escape ':wq' Enter");
  for (int i = 0; i < 1000 && !script.finished(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(script.code(), 0);
  EXPECT_EQ(checked_taglines(read_file(dir / "Q.TAG")),
            (std::vector<Lines>{{"one"}, {"two"}, {"from vi"}}));
}

}  // namespace
}  // namespace quipset::companion
