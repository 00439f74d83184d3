#include "collection/names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quipset::collection {
namespace {

struct NameCase {
  const char* argument;
  const char* quipset;
  const char* pointer;
};

class DeriveNamesTest : public ::testing::TestWithParam<NameCase> {};

// The argument spelt in letters and digits: "../quotes" is DotDotSlashquotes.
std::string argument_name(const ::testing::TestParamInfo<NameCase>& info) {
  std::string name;
  for (const char* c = info.param.argument; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (*c == '.') {
      name += "Dot";
    } else if (*c == '/') {
      name += "Slash";
    } else if (*c == '~') {
      name += "Home";
    } else {
      name += "Byte" + std::to_string(static_cast<unsigned char>(*c));
    }
  }
  return name.empty() ? "Empty" : name;
}

TEST_P(DeriveNamesTest, GivesQuipsetAndPointerNames) {
  const NameCase& c = GetParam();
  DerivedNames names = derive_names(c.argument);
  EXPECT_EQ(names.quipset, c.quipset);
  EXPECT_EQ(names.pointer, c.pointer);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DeriveNamesTest,
    ::testing::Values(
        NameCase{"FOO", "FOO.TAG", "FOO.POI"}, NameCase{"FOO.TAG", "FOO.TAG", "FOO.POI"},
        NameCase{"FOO.TXT", "FOO.TXT", "FOO.POI"},
        // The extension starts at the last dot of the file name, as the
        // converter's base name ends there: two collections whose names
        // share a first part keep pointers of their own.
        NameCase{"FOO.TAR.GZ", "FOO.TAR.GZ", "FOO.TAR.POI"},
        NameCase{"my.quotes.TAG", "my.quotes.TAG", "my.quotes.POI"},
        NameCase{"my.jokes.TAG", "my.jokes.TAG", "my.jokes.POI"},
        NameCase{"my.quotes", "my.quotes", "my.POI"}, NameCase{"FOO.", "FOO.", "FOO.POI"},
        NameCase{"tags/FOO", "tags/FOO.TAG", "tags/FOO.POI"},
        NameCase{"/var/tags/quotes.TAG", "/var/tags/quotes.TAG", "/var/tags/quotes.POI"},
        // A dotted directory is part of the path, never the extension.
        NameCase{"~/.tags/quotes", "~/.tags/quotes.TAG", "~/.tags/quotes.POI"},
        NameCase{"my.dir/FOO", "my.dir/FOO.TAG", "my.dir/FOO.POI"},
        NameCase{"../quotes.TAG", "../quotes.TAG", "../quotes.POI"},
        NameCase{"../quotes", "../quotes.TAG", "../quotes.POI"},
        // A hidden file name: its leading dot does not start an extension.
        NameCase{".quotes", ".quotes.TAG", ".quotes.POI"},
        NameCase{"tags/.quotes.TAG", "tags/.quotes.TAG", "tags/.quotes.POI"},
        NameCase{"..quotes", "..quotes.TAG", "..quotes.POI"},
        // Names that are only dots have no extension.
        NameCase{"..", "...TAG", "...POI"}, NameCase{"", ".TAG", ".POI"}),
    argument_name);

}  // namespace
}  // namespace quipset::collection
