/*
 * Checks the command table as a whole and the usage texts built from it. The first three tests
 * walk over commands(), so a new row is covered without a new case; they hold what the compiler
 * does not check, such as a name used twice or an option that the synopsis leaves out. The last
 * one compares finished text, which has to change along with the rows.
 */
#include "companion/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace quipset::companion {
namespace {

TEST(Commands, EachRowIsWholeAndFoundByItsName) {
  std::set<std::string_view> names;
  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(names.insert(command.name).second) << "named twice";
    // The address is compared, so find_command() has to give the table's own row. With a name used
    // twice it would give the first, and this would fail for the second.
    EXPECT_EQ(find_command(command.name), &command);
    EXPECT_NE(command.run, nullptr);
    EXPECT_FALSE(command.arguments.empty());
    EXPECT_FALSE(command.summary.empty());
  }
  EXPECT_EQ(find_command("help"), nullptr);
  // The beginning of list: abbreviations are not accepted.
  EXPECT_EQ(find_command("lis"), nullptr);
}

// The synopsis is what --help and the usage errors show: an option the
// command reads must stand in it.
TEST(Commands, EveryOptionStandsInItsCommandsSynopsis) {
  for (const Command& command : commands()) {
    for (const OptionSpec& option : command.options) {
      SCOPED_TRACE(std::string(command.name) + " " + std::string(option.name));
      // find() gives the first place only. In add's "[--from ENCODING|--from-mail]" that is --from
      // itself, with a blank after it; with the two the other way round it would be the start of
      // --from-mail, and the check below would fail.
      const std::size_t at = command.arguments.find(option.name);
      // ASSERT leaves the test here, since the position worked out below makes no sense for npos.
      ASSERT_NE(at, std::string_view::npos);
      // As a whole word, not the start of a longer option.
      const std::size_t end = at + option.name.size();
      // A name that ends the synopsis is accepted before a character after it is looked at;
      // otherwise a blank, ] or | has to follow, as ] does for -i in "[-i]".
      EXPECT_TRUE(end == command.arguments.size() ||
                  std::string_view(" ]|").find(command.arguments[end]) != std::string_view::npos);
    }
  }
}

// Every command reads the tool's options beside its own, so none of its
// own may be one of the tool's.
TEST(Commands, NoCommandOptionIsOneOfTheTools) {
  for (const Command& command : commands()) {
    for (const OptionSpec& option : command.options) {
      EXPECT_EQ(std::count(tool_options().begin(), tool_options().end(), option.name), 0)
          << command.name << " " << option.name;
      EXPECT_TRUE(option.name.starts_with("-")) << command.name << " " << option.name;
    }
  }
}

TEST(Commands, TheUsageIsMadeFromTheRows) {
  // Written out in full to hold the layout too: the 18 characters of verify's synopsis leave two
  // blanks, the 20 of remove's push the summary onto the next line.
  EXPECT_EQ(
      tool_usage(),
      "Usage: quipset [--raw] COMMAND ARGUMENTS\n"
      "  verify FILE.TAG...  check the header, the index and every record of each file\n"
      "  list FILE.TAG       one line per tagline: number, record length, lines, first line\n"
      "  show FILE.TAG N     the lines of tagline N (counted from 0), as dawnlit shows them\n"
      "  extract [--utf8|--fortune] [-o FILE] FILE.TAG\n"
      "                      the tagline source that converts back to FILE.TAG\n"
      "  import [--fortune|--lines [--author NAME] [--keep-long]] [--from ENCODING] [-o FILE] "
      "FILE...\n"
      "                      a tagline source written in UTF-8, in code page 437\n"
      "  shot DUMP           a 4000-byte screen dump (QUIPSET_SCREEN_DUMP) as an SVG picture\n"
      "  check SOURCE...     every problem of each tagline source, as quillex reads it\n"
      "  pick [--no-author] [--max-lines N] [--max-chars N] [--min-chars N] [--equal] [--list] "
      "[--daily] [FILE.TAG...] [c|r]\n"
      "                      one tagline as UTF-8 text, for a signature or a greeting\n"
      "  grep [-i] [-v] [-c] [-l] [-w] [-x] PATTERN FILE.TAG...\n"
      "                      the taglines matching an extended regular expression\n"
      "  add [--force] [--from ENCODING|--from-mail] [--dry-run] [--author NAME] FILE.TAG "
      "[TEXT...]\n"
      "                      append a tagline, from the words given or standard input\n"
      "  remove FILE.TAG N...\n"
      "                      remove taglines by number (counted from 0)\n"
      "  merge [--author NAME] -o OUT.TAG IN.TAG...\n"
      "                      one collection from several, duplicates dropped\n"
      "  dedupe FILE.TAG     drop the taglines whose words came before\n"
      "  edit FILE.TAG       edit the collection as UTF-8 text in $VISUAL, else $EDITOR, else vi\n"
      "  textconv FILE.TAG   the taglines as text for git's diffs (diff.quipset.textconv)\n"
      "  merge-driver [--author NAME] BASE OURS THEIRS [NAME]\n"
      "                      git's three-way merge of a collection (merge.quipset.driver)\n"
      "Text for a terminal is turned from code page 437 into UTF-8; --raw writes\n"
      "the bytes as they are. extract and import write bytes as they are when their\n"
      "output is not a terminal.\n"
      "quipset help COMMAND (or quipset COMMAND --help) shows one command's usage;\n"
      "quipset --version shows the version.\n");
  // show has no details, so this holds that its usage ends with the summary's line.
  const Command& show = *find_command("show");
  EXPECT_EQ(command_usage(show),
            "Usage: quipset [--raw] show FILE.TAG N\n"
            "the lines of tagline N (counted from 0), as dawnlit shows them\n");
}

}  // namespace
}  // namespace quipset::companion
