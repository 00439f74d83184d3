#include "companion/report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quipset::companion {
namespace {

// Every message names a file or a word escaped, so no byte of it reaches
// the terminal raw; a tool's message starts with "quipset: ", a place in a
// file is FILE:LINE:COLUMN:.
TEST(Reporter, WritesEachFormWithTheNamesEscaped) {
  const std::string name = "a\x1B]0;x\x07.txt";
  std::ostringstream err;
  Reporter report(err);
  report.note("out of memory");
  report.about(name, "Is a directory");
  EXPECT_EQ(report.fail(name, "damaged", kNegative), kNegative);
  report.at(name, 3, 14, "U+20AC '€' has no code page 437 form");
  EXPECT_EQ(report.usage("", "unknown option " + quoted_word("-\x9B")), kTrouble);
  EXPECT_EQ(report.usage("list", "no option " + quoted_word("-\x9B")), kTrouble);
  EXPECT_EQ(err.str(),
            "quipset: out of memory\n"
            "quipset: a\\x1B]0;x\\x07.txt: Is a directory\n"
            "quipset: a\\x1B]0;x\\x07.txt: damaged\n"
            "a\\x1B]0;x\\x07.txt:3:14: U+20AC '€' has no code page 437 form\n"
            "quipset: unknown option \"-\\x9B\"\n"
            "Try 'quipset help'.\n"
            "quipset list: no option \"-\\x9B\"\n"
            "Try 'quipset help list'.\n");
  EXPECT_EQ(place("caf\xC3\xA9.txt", 1, 2), "caf\xC3\xA9.txt:1:2: ");
}

}  // namespace
}  // namespace quipset::companion
