#include "pattern/grep_pattern.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "text/cp437.h"

namespace quipset::pattern {
namespace {

// A line of UTF-8 text as the code page 437 bytes the engine searches.
std::string cp437(std::string_view utf8) {
  std::string bytes;
  text::append_utf8_to_cp437(bytes, utf8);
  return bytes;
}

struct MatchCase {
  const char* pattern;
  GrepOptions options;
  const char* line;  // UTF-8
  bool matches;
};

constexpr GrepOptions kI = {.ignore_case = true};
constexpr GrepOptions kW = {.whole_words = true};
constexpr GrepOptions kX = {.whole_line = true};

TEST(GrepPattern, MatchesALine) {
  const MatchCase cases[] = {
      // Under -i a bracket's character folds as the same character written
      // alone: letters the code page lacks find their letter's glyphs.
      {"\u03c2", kI, "\u03c3", true},
      {"[\u03c2]", kI, "\u03c3", true},
      {"[\u03c2]", kI, "\u03a3", true},
      {"[\u03c2]", {}, "\u03c3", false},
      {"[\u017f]", kI, "s", true},
      {"[\u017f]", kI, "S", true},
      {"[x\u017f]", kI, "S", true},
      {"[^\u017f]", kI, "s", false},
      {"[\u03bc]", kI, "\u00b5", true},
      {"[\u03bc]", {}, "\u00b5", false},
      {"[a-c]", kI, "B", true},
      // An operator after an anchor repeats the anchor: '*' and '?' make
      // it optional, '+' and an interval leave it as it is.
      {"^*s", {}, "*star", true},
      {"^*s", {}, "plus", true},
      {"^+p", {}, "+plus", false},
      {"^+p", {}, "plus", true},
      {"^?q", {}, "?q", true},
      {"^{2}x", {}, "xy", true},
      {"r$*", {}, "star", true},
      {"\\<*s", {}, "plus", true},
      {"(^*s)", {}, "plus", true},
      // An operator with nothing before it repeats nothing.
      {"*a", {}, "cat", true},
      {"x(*b)", {}, "xb", true},
      {"(a|*|b)", {}, "z", true},
      // A line without a byte a match begins with is passed over, unless
      // a match may begin at its start or be empty.
      {"(x+x+)+y", {}, "a xxy", true},
      {"(x+x+)+y", {}, "a xy", false},
      {"(x+x+)+y", {}, "a yy", false},
      {"^a|x", {}, "ab", true},
      {"b|x", {}, "ab", true},
      {"x*", {}, "ab", true},
      {"x|$", {}, "ab", true},
      {"x|^", {}, "", true},
      // -w: no word character just before the match nor just after; the
      // pattern is grouped, so an alternative does not escape it.
      {"cat", kW, "a cat.", true},
      {"cat", kW, "cats", false},
      {"cat", kW, "_cat", false},
      {"cat|dog", kW, "dogs and cat", true},
      {"cat|dog", kW, "dogs and cats", false},
      {"@", kW, "a @ b", true},
      {"@", kW, "a@b", false},
      {"", kW, "   ", true},
      {"", kW, "abc", false},
      {"caf\u00e9", kW, "un caf\u00e9!", true},
      {"caf", kW, "caf\u00e9", false},
      {"a+", kW, "baa aa", true},
      // -x: the whole line, -x over -w.
      {"cat", kX, "cat", true},
      {"cat", kX, "cat ", false},
      {"a|ab", kX, "ab", true},
      {"^a|b$", kX, "ab", false},
      {"cat", {.whole_words = true, .whole_line = true}, "cat", true},
      {"cat", {.whole_words = true, .whole_line = true}, "a cat", false},
      {"", kX, "", true},
      {"CAT", {.ignore_case = true, .whole_line = true}, "cat", true},
  };
  for (const MatchCase& c : cases) {
    GrepPattern pattern(c.pattern, c.options);
    ASSERT_EQ(pattern.problem(), "") << c.pattern;
    const std::string line = cp437(c.line);
    EXPECT_EQ(pattern.may_match(line) && pattern.matches_line(line), c.matches)
        << c.pattern << " i" << c.options.ignore_case << " w" << c.options.whole_words << " x"
        << c.options.whole_line << " on " << c.line;
  }
}

// The C library's reasons, as grep -E gives them.
TEST(GrepPattern, RefusesWhatGrepERefuses) {
  const struct {
    std::string pattern;
    const char* reason;
  } cases[] = {
      {"(a", "Unmatched ( or \\("},
      {"[a", "Unmatched [, [^, [:, [., or [="},
      {"[[:alpha:]", "Unmatched [, [^, [:, [., or [="},
      {"[[:nope:]]", "Invalid character class name"},
      {"[:alpha:]", "character class syntax is [[:space:]], not [:space:]"},
      {"[z-a]", "Invalid range end"},
      {"[[:alpha:]-z]", "Invalid range end"},
      {"[[.ab.]]", "Invalid collation character"},
      {"a\\", "Trailing backslash"},
      {"a{2,1}", "Invalid content of \\{\\}"},
      {"a{1,2,3}", "Invalid content of \\{\\}"},
      {"a{}", "Invalid content of \\{\\}"},
      {"a{32768}", "Regular expression too big"},
      {"(a{1000}){3000}", "Regular expression too big"},
      {"(a)\\1", "Back-references are not supported"},
      // A group that ends in operators with nothing to repeat: at its
      // start, after an alternative's bar or after an anchor.
      {"(+)", "Unmatched ( or \\("},
      {"(*)", "Unmatched ( or \\("},
      {"(?)", "Unmatched ( or \\("},
      {"(**)", "Unmatched ( or \\("},
      {"(*{)", "Unmatched ( or \\("},
      {"({)", "Unmatched ( or \\("},
      {"(a|*)", "Unmatched ( or \\("},
      {"(|+)", "Unmatched ( or \\("},
      {"(*a|*)", "Unmatched ( or \\("},
      {"((*))", "Unmatched ( or \\("},
      {"(^*)", "Unmatched ( or \\("},
      {"(a$*)", "Unmatched ( or \\("},
      {"(\\<*)", "Unmatched ( or \\("},
      {"(\\b+)", "Unmatched ( or \\("},
      {"x(\\'?)", "Unmatched ( or \\("},
      // Deeper than the groups may nest.
      {std::string(kMaxNesting + 1, '(') + "a" + std::string(kMaxNesting + 1, ')'),
       "Regular expression too big"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GrepPattern(c.pattern, {}).problem(), c.reason) << c.pattern;
  }
  // And what looks alike but is no such group.
  for (const char* fine : {"(a|*|b)", "(*a)", "x(*b)", "(^{1})", "({1})", "(*{1})", "(a{)",
                           "(\\w*)", "(^)", "(|)", "a|*", "*)", "^*)"}) {
    EXPECT_EQ(GrepPattern(fine, {}).problem(), "") << fine;
  }
}

// Runs `work` on a thread with a stack of `bytes`.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// However long the pattern, compiling it takes no more stack than its
// groups nest: a chain of intervals as long as the pattern is refused,
// groups as deep as allowed compile, on a stack of 1 MiB.
TEST(GrepPattern, LongPatternsNeedNoDeepStack) {
  std::string chained = "a", repeated, nested;
  for (int i = 0; i < 100000; ++i) chained += "{1,2}", repeated += "a{1,2}";
  nested = std::string(kMaxNesting, '(') + "a|b" + std::string(kMaxNesting, ')') + "*c";
  std::string chained_problem, repeated_problem, nested_problem;
  bool nested_matches = false;
  on_small_stack(std::size_t{1} << 20, [&] {
    chained_problem = GrepPattern(chained, {}).problem();
    repeated_problem = GrepPattern(repeated, {}).problem();
    GrepPattern deep(nested, {});
    nested_problem = deep.problem();
    nested_matches = deep.matches_line("xbac");
  });
  EXPECT_EQ(chained_problem, "Regular expression too big");
  EXPECT_EQ(repeated_problem, "");
  EXPECT_EQ(nested_problem, "");
  EXPECT_TRUE(nested_matches);
}

// The automaton starts over when its states fill their room, and a pattern
// whose automaton would grow with 2 to the power of its length still takes
// a step a byte: the answer is the same.
TEST(GrepPattern, APatternOfManyStatesKeepsItsAnswers) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += (i * 7919 % 3 == 0) ? 'a' : 'b';
  GrepPattern pattern("a[ab]{15}$", {});
  EXPECT_TRUE(pattern.matches_line(line + "a" + std::string(15, 'b')));
  EXPECT_FALSE(pattern.matches_line(line));
}

}  // namespace
}  // namespace quipset::pattern
