/*
 * Runs a table of arguments through source_names and compares every field of each result. A new
 * case needs only a new row.
 */
#include "converter/names.h"

#include <gtest/gtest.h>

namespace quipset::converter {
namespace {

// One destination serves for two fields, since the path and the name shown are the same text.
struct NameCase {
  const char* argument;
  const char* source_name;
  const char* base_name;
  const char* extension;
  const char* destination;
};

// The slash must be found before the dot: in "/home/a.b/readme" the only dot belongs to a
// directory, so the extension is empty. "dir/" leaves no file name at all, and the destination is
// the bare ".TAG".
TEST(DeriveNames, SplitsTheFileNameAtItsLastDotAndLandsInTheCurrentDirectory) {
  const NameCase cases[] = {
      {"QUOTES.TXT", "QUOTES.TXT", "QUOTES", ".TXT", "QUOTES.TAG"},
      {"lists/quotes.txt", "quotes.txt", "quotes", ".txt", "quotes.TAG"},
      {"/home/a.b/readme", "readme", "readme", "", "readme.TAG"},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar", ".gz", "archive.tar.TAG"},
      {".hidden", ".hidden", ".hidden", "", ".hidden.TAG"},
      {"dir/.hidden.txt", ".hidden.txt", ".hidden", ".txt", ".hidden.TAG"},
      {"..hidden", "..hidden", "..hidden", "", "..hidden.TAG"},
      {"trailing.", "trailing.", "trailing", ".", "trailing.TAG"},
      // Not cut to 8: these two must not share a destination.
      {"collection_one.txt", "collection_one.txt", "collection_one", ".txt", "collection_one.TAG"},
      {"collection_two.txt", "collection_two.txt", "collection_two", ".txt", "collection_two.TAG"},
      {"dir/", "", "", "", ".TAG"},
  };
  for (const NameCase& c : cases) {
    // Names the argument in a failure's output, as the checks below are the same lines for every
    // row.
    SCOPED_TRACE(c.argument);
    Names names = source_names(c.argument);
    EXPECT_EQ(names.source_path, c.argument);  // used as given
    EXPECT_EQ(names.source_name, c.source_name);
    EXPECT_EQ(names.base_name, c.base_name);
    EXPECT_EQ(names.extension, c.extension);
    EXPECT_EQ(names.destination_path, c.destination);
    EXPECT_EQ(names.destination_name, c.destination);
  }
}

}  // namespace
}  // namespace quipset::converter
