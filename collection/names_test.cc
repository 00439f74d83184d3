#include "collection/names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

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

// The files beside a name that did not open whose names differ from it in
// case alone, over a real directory: `present` are its files (a trailing
// '/' makes a directory), `asked` the name that did not open.
TEST(NamesInOtherCase, FindsTheFilesTheNameMeant) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::string asked;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"other case", {"QUOTES.TAG", "NOTES.TAG"}, "QUOTES.tag", {"QUOTES.TAG"}},
      {"as the name is named",
       {"tags/", "tags/Quotes.Tag"},
       "tags/quotes.TAG",
       {"tags/Quotes.Tag"}},
      {"no match", {"QUOTES.TAG", "QUOTES.TXT"}, "NOTES.TAG", {}},
      {"a longer name is none", {"QUOTES.TAG.bak"}, "quotes.tag", {}},
      {"two matches, sorted",
       {"quotes.TAG", "Quotes.Tag", "QUOTES.TXT"},
       "QUOTES.TAG",
       {"Quotes.Tag", "quotes.TAG"}},
      {"the name itself is there", {"QUOTES.TAG", "quotes.tag"}, "quotes.tag", {}},
      {"a directory would not open either", {"QUOTES.TAG/"}, "quotes.tag", {}},
      {"letters past ASCII keep their case", {"CAF\xC3\x89.TAG"}, "caf\xC3\xA9.tag", {}},
      {"no directory", {"QUOTES.TAG"}, "gone/QUOTES.TAG", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    for (const std::string& name : c.present) {
      if (name.ends_with('/')) {
        std::filesystem::create_directories(dir / name);
      } else {
        testsupport::write_file(dir / name, "x");
      }
    }
    testsupport::InDirectory in_dir(dir.path());
    EXPECT_EQ(names_in_other_case(platform::posix_file_system(), c.asked), c.found);
  }
}

// A directory that cannot be listed gives no hint: the failure to open
// stands alone.
TEST(NamesInOtherCase, NoneWhereTheDirectoryCannotBeRead) {
  class Unlistable final : public testsupport::ForwardingFileSystem {
   public:
    Unlistable() : ForwardingFileSystem(platform::posix_file_system()) {}
    platform::Result<std::vector<std::string>> names_in(const std::string&) override {
      return {{}, EACCES};
    }
  };
  testsupport::TempDir dir;
  testsupport::write_file(dir / "QUOTES.TAG", "x");
  Unlistable files;
  EXPECT_EQ(names_in_other_case(files, dir.file("quotes.tag")), std::vector<std::string>{});
  EXPECT_EQ(names_in_other_case(platform::posix_file_system(), dir.file("quotes.tag")),
            std::vector<std::string>{dir.file("QUOTES.TAG")});
}

TEST(OtherCaseHint, NamesEachCandidateEscaped) {
  EXPECT_EQ(other_case_hint({}), "");
  EXPECT_EQ(other_case_hint({"QUOTES.TAG"}),
            "did you mean QUOTES.TAG? (file names tell case apart)");
  EXPECT_EQ(other_case_hint({"A.TAG", "a.TAG"}),
            "did you mean A.TAG or a.TAG? (file names tell case apart)");
  EXPECT_EQ(other_case_hint({"A.TAG", "a.TAG", "a.tag"}),
            "did you mean A.TAG, a.TAG or a.tag? (file names tell case apart)");
  EXPECT_EQ(other_case_hint({"Q\x1B[2J.TAG"}),
            "did you mean Q\\x1B[2J.TAG? (file names tell case apart)");
}

}  // namespace
}  // namespace quipset::collection
