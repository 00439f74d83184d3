#include "companion/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipset::companion {
namespace {

// A value of "-" is refused, to show a refusal stops the reading where it is.
Outcome<std::string> no_dash(std::string_view value) {
  if (value == "-") return Failure{kTrouble, "--name cannot be \"-\""};
  std::string converted = "<";
  converted.append(value).append(">");
  return converted;
}

constexpr OptionSpec kOptions[] = {{"--flag"},
                                   {"-s"},
                                   {"--name", "--name needs a name", no_dash},
                                   {"--raw-value", "--raw-value needs one"}};

// What a reading gave, as one line: the options and their values, then the
// operands, or the problem.
std::string reading(OptionLook look, const std::vector<std::string>& words) {
  Outcome<ParsedOptions> parsed = parse_options("cmd", kOptions, look, words);
  if (!parsed.ok()) {
    EXPECT_EQ(parsed.failure->code, kTrouble);
    return "problem: " + parsed.failure->reason;
  }
  std::string text;
  for (const auto& [name, value] : parsed.value.given) {
    text += std::string(name) + (value.empty() ? "" : "=" + value) + " ";
  }
  text += "|";
  for (const std::string& operand : parsed.value.operands) text += " " + operand;
  return text;
}

TEST(ParseOptions, ReadsOptionsAmongOperandsUpToTheDoubleDash) {
  struct Case {
    OptionLook look;
    std::vector<std::string> words;
    std::string expected;
  };
  constexpr OptionLook kDash = OptionLook::kDash, kLong = OptionLook::kDoubleDash;
  // clang-format off
  const Case cases[] = {
      {kDash, {},                                  "|"},
      {kDash, {"a", "--flag", "b", "-s"},           "--flag -s | a b"},
      {kDash, {"--", "--flag", "-s", "--"},         "| --flag -s --"},
      {kDash, {"-", "a"},                           "| - a"},
      // A value is the next word, whatever it looks like.
      {kDash, {"--name", "--flag", "a"},            "--name=<--flag> | a"},
      {kDash, {"--raw-value", "--", "a"},           "--raw-value=-- | a"},
      {kDash, {"--name", "x", "--name", "y"},       "--name=<x> --name=<y> |"},
      {kDash, {"-x", "a"},                          "problem: cmd has no option \"-x\""},
      {kDash, {"--flagged"},                        "problem: cmd has no option \"--flagged\""},
      {kDash, {"--\x1B[2J"},                        "problem: cmd has no option \"--\\x1B[2J\""},
      {kDash, {"a", "--name"},                      "problem: --name needs a name"},
      // The first problem in the order of the words is the one given.
      {kDash, {"--name", "-", "--bogus"},           "problem: --name cannot be \"-\""},
      {kDash, {"--bogus", "--name", "-"},           "problem: cmd has no option \"--bogus\""},
      // Where only "--" words are options, "-x" is an operand.
      {kLong, {"-x", "-s", "--flag"},               "--flag | -x -s"},
      {kLong, {"--bogus"},                          "problem: cmd has no option \"--bogus\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(reading(c.look, c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

TEST(ParseOptions, TellsWhetherAnOptionWasGivenAndItsLastValue) {
  Outcome<ParsedOptions> parsed =
      parse_options("cmd", kOptions, OptionLook::kDash, {"--name", "x", "--name", "y", "-s"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value.has("-s"));
  EXPECT_FALSE(parsed.value.has("--flag"));
  EXPECT_EQ(parsed.value.value("--name"), "<y>");
  EXPECT_EQ(parsed.value.value("--raw-value"), "");
}

}  // namespace
}  // namespace quipset::companion
