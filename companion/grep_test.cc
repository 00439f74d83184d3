#include "companion/grep.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "format/header.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using testsupport::record_text;

// The exit code follows grep's convention: 0 when something matched, 1 when nothing did, 2 when an
// error occurred, even if another file matched.
struct Grepped {
  int code;
  std::string out;
  std::string err;
};

class Grep : public ::testing::Test {
 protected:
  Grep() {
    // Taglines are numbered from 0 and the empty record still takes number 2, so the "ERROR"
    // tagline is 3. The explicit length 3 keeps the zero byte, at which a plain literal would end.
    const std::vector<std::string> records = {
        record_text({"To err is human,", "to purr feline."}), record_text({"Caf\x82 au lait"}), "",
        record_text({std::string("A\0B", 3), "ERROR at line end"})};
    testsupport::write_file(joe_, testsupport::quipset_file(" \xFE Joe", records));
    testsupport::write_file(
        ann_, testsupport::quipset_file(" \xFE NONE", {record_text({"no match here"})}));
  }

  Grepped grep(std::vector<std::string> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "grep");
    int code = run_quipset(args, out, err, platform::posix_file_system(), false);
    return {code, out.str(), err.str()};
  }

  // Must stay ahead of the two paths, whose initialisers call it; members are set in order of
  // declaration, before the constructor body writes the files.
  testsupport::TempDir dir_;
  std::string joe_ = dir_.file("JOE.TAG");
  std::string ann_ = dir_.file("ANN.TAG");
};

TEST_F(Grep, NamesFileAndNumberThenGivesTheLines) {
  // The match is case-sensitive, so "ERROR" in tagline 3 stays out, and the second file, with no
  // match, adds no output and leaves the code at 0.
  Grepped r = grep({"err", joe_, ann_});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, joe_ + ":0:\nTo err is human,\nto purr feline.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Grep, ExtendedSyntaxCaseAndLines) {
  struct Case {
    std::vector<std::string> args;
    std::string numbers;  // the numbers of the taglines found, in order
  };
  const Case cases[] = {
      {{"-i", "^error"}, "3"},
      {{"(feline\\.|lait)$"}, "0 1"},
      {{"-i", "ERR"}, "0 3"},
      // '.' does not cross a line end; '^' and '$' hold at each line.
      {{"human,.to"}, ""},
      {{"^to purr"}, "0"},
      // A tagline is matched as its glyphs in UTF-8, a 0x00 as a blank.
      {{"Caf\xC3\xA9"}, "1"},
      {{"A B"}, "3"},
      {{"-e"}, ""},
      // No tagline has an empty line, nor an empty one after its last.
      {{"^$"}, ""},
      {{"^ *$"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Given bare, "-e" would be read as an option; after "--" it is a pattern, which no tagline
    // contains, so the expected code is 1 and not 2.
    if (args.front() == "-e") args = {"--", "-e"};
    args.push_back(joe_);
    Grepped r = grep(args);
    std::string numbers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(joe_ + ":")) continue;
      if (!numbers.empty()) numbers += ' ';
      // Cuts the number out of a heading: with a path of 10 characters, "/t/JOE.TAG:3:" has 13, so
      // 13 - 10 - 2 = 1 character is taken from position 11, giving "3".
      numbers += line.substr(joe_.size() + 1, line.size() - joe_.size() - 2);
    }
    EXPECT_EQ(numbers, c.numbers) << ::testing::PrintToString(args);
    EXPECT_EQ(r.code, c.numbers.empty() ? 1 : 0) << ::testing::PrintToString(args);
  }
}

TEST_F(Grep, ErrorsGiveTwo) {
  testsupport::write_file(dir_.file("TEXT.TAG"), "plain text");
  Grepped r = grep({"err", dir_.file("TEXT.TAG"), joe_});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, joe_ + ":0:\nTo err is human,\nto purr feline.\n");
  EXPECT_NE(r.err.find("TEXT.TAG: not a Quipset file"), std::string::npos) << r.err;

  r = grep({"(", joe_});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("the pattern \"(\" is not an extended regular expression"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(grep({"err"}).code, 2);
  EXPECT_EQ(grep({"-q", "err", joe_}).code, 2);
}

// The numbers of the taglines grep named for `file`, blank-separated.
std::string numbers_found(const std::string& out, const std::string& file) {
  std::string numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(file + ":") || !line.ends_with(":")) continue;
    if (!numbers.empty()) numbers += ' ';
    numbers += line.substr(file.size() + 1, line.size() - file.size() - 2);
  }
  return numbers;
}

// A tagline is one line to -v, -c and -l: taken or left whole, counted
// once however many of its lines match; the flags may stand together.
TEST_F(Grep, CountsAndNamesTaglines) {
  const struct {
    std::vector<std::string> args;  // JOE and ANN follow
    std::string out;                // with J and A for the names
    int code;
  } cases[] = {
      {{"-c", "er"}, "J:1\nA:1\n", 0},
      // Both lines of tagline 0 match: one tagline.
      {{"-c", "rr"}, "J:1\nA:0\n", 0},
      {{"-vc", "er"}, "J:3\nA:0\n", 0},
      {{"-c", "-v", "-i", "r"}, "J:2\nA:0\n", 0},
      {{"-l", "feline"}, "J\n", 0},
      {{"-lv", "e"}, "J\n", 0},
      {{"-cl", "match"}, "A\n", 0},
      {{"-ix", "to PURR FELINE."}, "J:0:\nTo err is human,\nto purr feline.\n", 0},
      {{"-wc", "err"}, "J:1\nA:0\n", 0},
      {{"-l", "nothing"}, "", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(joe_);
    args.push_back(ann_);
    Grepped r = grep(args);
    std::string out = r.out;
    for (const auto& [name, letter] : {std::pair{joe_, "J"}, std::pair{ann_, "A"}}) {
      for (std::size_t at; (at = out.find(name)) != std::string::npos;)
        out.replace(at, name.size(), letter);
    }
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args);
  }
  // One file: the count alone.
  EXPECT_EQ(grep({"-c", "err", joe_}).out, "1\n");
  // "--" ends the flags: "-v" is the pattern.
  EXPECT_EQ(grep({"-c", "--", "-vc", joe_}).out, "0\n");
  EXPECT_EQ(grep({"-vq", "err", joe_}).code, 2);
}

// A count cut short by a damaged record is no count of the file's.
TEST_F(Grep, CountsNoFileItCannotReadWhole) {
  std::string file = *testsupport::read_file(joe_);
  format::IndexEntry entry = testsupport::entry_of(file, 2);
  entry.record_offset = 0x7fffff00;
  testsupport::set_entry(file, 2, entry);
  testsupport::write_file(joe_, file);
  Grepped r = grep({"-c", "a", ann_, joe_});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, ann_ + ":1\n");
  EXPECT_NE(r.err.find("JOE.TAG"), std::string::npos) << r.err;
  // The file is judged whole before a tagline of it is shown, as without -c.
  r = grep({"a", joe_});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
}

// Each tagline one line of text: the taglines found are the lines that
// grep -E finds in a UTF-8 locale, characters counted as it counts them.
TEST_F(Grep, FindsWhatGrepEFindsInAUtf8Locale) {
  if (testsupport::run_shell("LC_ALL=C.UTF-8 grep -E x /dev/null; echo $?").output != "1\n") {
    QUIPSET_SKIP_OUTSIDE_CI() << "no grep -E in C.UTF-8";
  }
  const std::vector<std::string> lines = {
      "caf\u00e9 au lait",
      "CAF\u00c9",
      "na\u00efve",
      "r\u00e9sum\u00e9 of \u00c9mile",
      "\u00dcber stra\u00dfe",
      "\u00fcBER",
      "\u03c0 \u2248 3.14, \u00bd cup",
      "\u00a35 or \u00a53",
      "a_b c-d",
      "foo bar foobar",
      "",
      "   ",
      "ab ab ab",
      "\u263a smile",
      "(parens) [brackets] {braces}",
      "cafe",
      "aaa",
      "x{2}",
      "*star",
      "+plus",
      "?q",
      "\u03c3 \u03a3 \u00b5m",
      "sun and SEA",
      "cat",
      "a cat.",
      "cats_and_dogs",
  };
  std::vector<std::string> records;
  std::string text;
  for (const std::string& line : lines) {
    std::string cp437;
    text::append_utf8_to_cp437(cp437, line);
    records.push_back(record_text({cp437}));
    text += line + "\n";
  }
  const std::string tags = dir_.file("LINES.TAG"), plain = dir_.file("lines.txt");
  testsupport::write_file(tags, testsupport::quipset_file(" \xFE NONE", records));
  testsupport::write_file(plain, text);

  const std::vector<std::string> patterns = {
      "caf.$",
      "[\u00e8]",
      "[\u00e9]",
      "^caf",
      "\u00e9$",
      "^.{4}$",
      "^.{5}",
      "^.{3,4}$",
      "[[:alpha:]]{5}",
      "[[:upper:]]",
      "[^[:alnum:] ]",
      "[a-z]+\u00e9",
      "[\u00e0a-c\u00e9]",
      "\u00c9",
      "\u00df",
      "STRASSE",
      "\u00fcber",
      "\u03c0",
      "\u00a3|\u00a5",
      "[\u00bd\u00bc]",
      ".\u263a|\u263a.",
      "[[:punct:]]",
      "[[:digit:]]+\\.[[:digit:]]+",
      "[[:space:]]{3}",
      "\\<ab\\>",
      "\\bfoo",
      "foo\\B",
      "bar\\>",
      "\\w+_\\w",
      "\\W",
      "\\s",
      "\\<\\w{4}\\>",
      "\\b\u00c9",
      "\u00e9\\b",
      "\\B\u00e9\\B",
      "^$",
      "^ *$",
      "^",
      "$",
      "",
      "(ab ){2}",
      "(ab ){3}",
      "a{2,}",
      "a{,2}b",
      "x{2}",
      "x\\{2\\}",
      "a{x",
      "na.ve$|^a+$",
      "(^| )c",
      "[]a]",
      "[^a-z]",
      "[[=e=]]",
      "[[.-.]]",
      "\\(parens\\)",
      "a**",
      "*a",
      "{1}c",
      "(|x)c",
      "a)",
      // Operators after anchors, and groups that end in operators.
      "^*s",
      "^+p",
      "^?q",
      "^{2}c",
      "r$*",
      "(^*s)",
      "(+)",
      "(*)",
      "(a|*)",
      "(a|*|b)",
      "(^*)",
      "({)",
      "x(*b)",
      // Brackets of characters the code page lacks, which fold under -i.
      "[\u03c2]",
      "\u03c2",
      "[\u017f]",
      "[\u03bc]",
      "cat|dog",
      "cats?",
      "a.",
  };
  // A second collection of the first half, for the counts and the names
  // of several files.
  const std::vector<std::string> half(records.begin(), records.begin() + records.size() / 2);
  const std::string half_tags = dir_.file("HALF.TAG"), half_plain = dir_.file("half.txt");
  testsupport::write_file(half_tags, testsupport::quipset_file(" \xFE NONE", half));
  testsupport::write_file(half_plain, text.substr(0, text.find(lines[half.size()] + "\n")));

  // grep's output and exit status for `options`, with the plain files'
  // names made the collections'.
  const auto system_grep = [&](const std::string& options, const std::string& pattern,
                               const std::string& files) {
    testsupport::ShellResult result = testsupport::run_shell(
        "LC_ALL=C.UTF-8 grep -E " + options + " -e " + testsupport::shell_quoted(pattern) + " " +
        files + " 2>/dev/null; echo \"status $?\"");
    std::string out = result.output;
    for (const auto& [from, to] : {std::pair{plain, tags}, std::pair{half_plain, half_tags}}) {
      for (std::size_t at; (at = out.find(from)) != std::string::npos;)
        out.replace(at, from.size(), to);
    }
    return out;
  };
  const auto ours = [&](const std::string& options, const std::string& pattern,
                        const std::vector<std::string>& files) {
    std::vector<std::string> args;
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back("--");
    args.push_back(pattern);
    args.insert(args.end(), files.begin(), files.end());
    return grep(args);
  };
  // Forms POSIX leaves undefined, an operator with nothing before it or
  // after an anchor, which grep's own engines read apart under -w.
  const std::set<std::string> undefined = {"^*s", "^+p",  "^?q", "^{2}c", "r$*",    "(^*s)",
                                           "*a",  "{1}c", "a**", "x(*b)", "(a|*|b)"};
  const auto compared = [&](const std::string& pattern, std::string_view options) {
    return !undefined.contains(pattern) || options.find("-w") == std::string_view::npos;
  };
  for (const std::string& pattern : patterns) {
    for (const char* options : {"", "-i", "-w", "-x", "-v", "-i -w", "-v -x", "-w -x"}) {
      if (!compared(pattern, options)) continue;
      // The taglines found, by the line numbers grep gives.
      const std::string expected = system_grep(std::string("-n ") + options, pattern, plain);
      std::string numbers, status;
      std::istringstream found(expected);
      for (std::string line; std::getline(found, line);) {
        if (line.starts_with("status ")) {
          status = line.substr(7);
          continue;
        }
        if (!numbers.empty()) numbers += ' ';
        numbers += std::to_string(std::stoi(line) - 1);
      }
      Grepped r = ours(options, pattern, {tags});
      EXPECT_EQ(numbers_found(r.out, tags), numbers) << options << " " << pattern << "\n" << r.err;
      EXPECT_EQ(std::to_string(r.code), status) << options << " " << pattern;
    }
    // Counts and names: of one file and of two.
    for (const char* options : {"-c", "-c -v", "-l", "-l -v", "-c -w", "-l -x"}) {
      // grep -v with an empty pattern reads no file and counts none.
      if (pattern.empty() && std::string_view(options).find("-v") != std::string_view::npos) {
        continue;
      }
      if (!compared(pattern, options)) continue;
      for (bool both : {false, true}) {
        const std::string expected =
            system_grep(options, pattern, both ? plain + " " + half_plain : plain);
        Grepped r = ours(options, pattern,
                         both ? std::vector<std::string>{tags, half_tags} : std::vector{tags});
        EXPECT_EQ(r.out + "status " + std::to_string(r.code) + "\n", expected)
            << options << " " << pattern << "\n"
            << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace quipset::companion
