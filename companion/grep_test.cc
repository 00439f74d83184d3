#include "companion/grep.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "companion/testing.h"

namespace quipset::companion {
namespace {

using testing::record_text;

struct Grepped {
  int code;
  std::string out;
  std::string err;
};

class Grep : public ::testing::Test {
 protected:
  Grep() {
    const std::vector<std::string> records = {
        record_text({"To err is human,", "to purr feline."}), record_text({"Caf\x82 au lait"}), "",
        record_text({std::string("A\0B", 3), "ERROR at line end"})};
    testing::write_file(joe_, testing::quipset_file(" \xFE Joe", records));
    testing::write_file(ann_,
                        testing::quipset_file(" \xFE NONE", {record_text({"no match here"})}));
  }

  Grepped grep(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = run_grep(args, out, err, console::posix_file_system());
    return {code, out.str(), err.str()};
  }

  testing::TempDir dir_;
  std::string joe_ = dir_.file("JOE.TAG");
  std::string ann_ = dir_.file("ANN.TAG");
};

TEST_F(Grep, NamesFileAndNumberThenGivesTheLines) {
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
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.front() == "-e") args = {"--", "-e"};
    args.push_back(joe_);
    Grepped r = grep(args);
    std::string numbers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(joe_ + ":")) continue;
      if (!numbers.empty()) numbers += ' ';
      numbers += line.substr(joe_.size() + 1, line.size() - joe_.size() - 2);
    }
    EXPECT_EQ(numbers, c.numbers) << ::testing::PrintToString(args);
    EXPECT_EQ(r.code, c.numbers.empty() ? 1 : 0) << ::testing::PrintToString(args);
  }
}

TEST_F(Grep, ErrorsGiveTwo) {
  testing::write_file(dir_.file("TEXT.TAG"), "plain text");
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
  EXPECT_EQ(grep({"-x", "err", joe_}).code, 2);
}

}  // namespace
}  // namespace quipset::companion
