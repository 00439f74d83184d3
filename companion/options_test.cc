/*
 * Checks how command words are read into options and operands, and how whole numbers are parsed. A
 * small table of options covers a flag, a text value with and without a converter, and a bounded
 * number. One helper flattens each reading, success or failure, into a single line of text, so a
 * case is just words and the line they must give. Separate tests then query a reading by option
 * name and try the number parser at its limits.
 */
#include "companion/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipset::companion {
namespace {

// A value of "-" is refused, to show a refusal stops the reading where it is.
Outcome<std::string> no_dash(std::string_view value) {
  // This reason must reach the message unchanged, with no option name put before it, so it names
  // --name itself.
  if (value == "-") return Failure{kTrouble, "--name cannot be \"-\""};
  // The brackets show that the converted text is what gets stored: x reads back as <x>, and an
  // empty value as <>.
  std::string converted = "<";
  converted.append(value).append(">");
  return converted;
}

// The second argument of a text option ends its "needs" message, as in "-o needs a file". The 100
// is inclusive: 100 is read, 101 is out of range.
constexpr OptionSpec kOptions[] = {flag_option("--flag"),
                                   flag_option("-s"),
                                   flag_option("-t"),
                                   text_option("-o", "a file"),
                                   text_option("--name", "a name", no_dash),
                                   text_option("--raw-value", "one"),
                                   number_option("--count", 100)};

// What a reading gave, as one line: the options and their values, then the
// operands, or the problem.
std::string reading(const std::vector<std::string>& words) {
  Outcome<Arguments> read = read_arguments(kOptions, words);
  if (!read.ok()) {
    // EXPECT rather than ASSERT, as ASSERT can only return from a void function.
    EXPECT_EQ(read.failure->code, kTrouble);
    return "problem: " + read.failure->reason;
  }
  std::string text;
  for (const Arguments::Given& given : read.value.given) {
    text += std::string(given.spec->name);
    // Text is joined with = and a number with #, so a value read as the wrong type changes the
    // line; a flag adds neither.
    if (given.spec->type == OptionType::kText) text += "=" + given.text;
    if (given.spec->type == OptionType::kNumber) text += "#" + std::to_string(given.number);
    text += " ";
  }
  // Written even when nothing was read, so -s taken as an option ("-s |") differs from -s left as
  // an operand ("| -s").
  text += "|";
  for (const std::string& operand : read.value.operands) text += " " + operand;
  return text;
}

TEST(ReadArguments, ReadsOptionsInTheirGnuFormsAmongOperandsUpToTheDoubleDash) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {{},                                  "|"},
      {{"a", "--flag", "b", "-s"},          "--flag -s | a b"},
      {{"--", "--flag", "-s", "--"},        "| --flag -s --"},
      {{"-", "a"},                          "| - a"},
      // A value is the next word, whatever it looks like, or after '='.
      {{"--name", "--flag", "a"},           "--name=<--flag> | a"},
      {{"--name=x", "--name="},             "--name=<x> --name=<> |"},
      {{"--raw-value", "--", "a"},          "--raw-value=-- | a"},
      {{"--raw-value=a=b"},                 "--raw-value=a=b |"},
      {{"--name", "x", "--name", "y"},      "--name=<x> --name=<y> |"},
      // Short flags stand together; a short option's value is the rest of its word.
      {{"-st", "a"},                        "-s -t | a"},
      {{"-ofile", "-so", "out"},            "-o=file -s -o=out |"},
      {{"--count", "7", "--count=100"},     "--count#7 --count#100 |"},
      {{"-x", "a"},                         "problem: no option \"-x\""},
      {{"-sx"},                             "problem: no option \"-x\""},
      {{"-1"},                              "problem: no option \"-1\""},
      {{"--flagged"},                       "problem: no option \"--flagged\""},
      {{"--flag=yes"},                      "problem: --flag takes no value"},
      {{"--\x1B[2J"},                       "problem: no option \"--\\x1B[2J\""},
      {{"a", "--name"},                     "problem: --name needs a name"},
      {{"-o"},                              "problem: -o needs a file"},
      {{"--count"},                         "problem: --count needs a number"},
      {{"--count", "x"},                    "problem: --count: \"x\" is not a whole number"},
      {{"--count=-1"},                      "problem: --count: \"-1\" is not a whole number"},
      {{"--count", "+1"},                   "problem: --count: \"+1\" is not a whole number"},
      {{"--count", ""},                     "problem: --count: \"\" is not a whole number"},
      {{"--count", "101"},                  "problem: --count: 101 is out of range (0 to 100)"},
      {{"--count", "99999999999999999999"}, "problem: --count: 99999999999999999999 is out of range (0 to 100)"},
      // The first problem in the order of the words is the one given.
      {{"--name", "-", "--bogus"},          "problem: --name cannot be \"-\""},
      {{"--bogus", "--name", "-"},          "problem: no option \"--bogus\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The cases share this one line, so the words are printed to tell which failed.
    EXPECT_EQ(reading(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

TEST(ReadArguments, TellsWhetherAnOptionWasGivenAndItsLastValue) {
  Outcome<Arguments> read =
      read_arguments(kOptions, {"--name", "x", "--name", "y", "-s", "--count", "3"});
  // Stops here on a failure, since the checks below would look into a value that was never read.
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.value.has("-s"));
  EXPECT_FALSE(read.value.has("--flag"));
  EXPECT_EQ(read.value.text("--name"), "<y>");
  // An option not given reads as empty text, so only has() can tell it from one given an empty
  // value.
  EXPECT_EQ(read.value.text("--raw-value"), "");
  EXPECT_EQ(read.value.number("--count"), 3u);
  EXPECT_EQ(read.value.number("--flag"), std::nullopt);
}

TEST(WholeNumber, TakesDecimalDigitsUpToTheLargestAllowed) {
  EXPECT_EQ(whole_number("N", "0").value, 0u);
  // Leading zeros do not switch to octal.
  EXPECT_EQ(whole_number("N", "007").value, 7u);
  EXPECT_EQ(whole_number("N", "4294967295").value, 4294967295u);
  // One past the 32-bit maximum must be refused, not wrapped to 0.
  EXPECT_EQ(whole_number("N", "4294967296").failure->reason,
            "N: 4294967296 is out of range (0 to 4294967295)");
  EXPECT_EQ(whole_number("N", "1x").failure->reason, "N: \"1x\" is not a whole number");
  EXPECT_EQ(whole_number("N", " 1").failure->reason, "N: \" 1\" is not a whole number");
}

}  // namespace
}  // namespace quipset::companion
