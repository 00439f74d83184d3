#include "companion/git_textconv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "platform/files.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using testsupport::quipset_file;
using testsupport::record_text;
using testsupport::write_file;

struct Ran {
  int code;
  std::string out, err;
};

Ran textconv(const std::string& path) {
  std::ostringstream out, err;
  const int code = run_quipset({"textconv", path}, out, err, platform::posix_file_system(), false);
  return {code, out.str(), err.str()};
}

// The banner the builder writes, as a listing shows it.
constexpr std::string_view kBanner =
    "banner: Quillex v0.02\xC3\x9F\n"
    "banner: A test collection\n"
    "banner: Made by the tests\n";

// The banner's lines, the author, and each tagline after its numbered
// separator, every byte as its glyph in UTF-8 (a control byte of a file
// never reaches the diff as it is); a tagline of no line is its separator.
TEST(Textconv, WritesEachTaglineAfterANumberedSeparatorInUtf8) {
  testsupport::TempDir dir;
  const std::string tag = dir.file("Q.TAG");
  write_file(tag, quipset_file(" \xFE Caf\x82 Joe",
                               {record_text({"Measure twice,", "cut once."}), "",
                                record_text({"\x1B[2J\x07 100%", "----- not a separator"})}));
  const Ran r = textconv(tag);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "author: Caf\xC3\xA9 Joe\n"
                       "----- tagline 0\n"
                       "Measure twice,\n"
                       "cut once.\n"
                       "----- tagline 1\n"
                       "----- tagline 2\n"
                       "\xE2\x86\x90[2J\xE2\x80\xA2 100%\n"
                       "----- not a separator\n");
  EXPECT_EQ(r.err, "");
}

// A revision that is no sound collection is one line of the text, so
// that a diff of the history goes on past it (git gives up on a textconv
// that fails); a file that cannot be read at all fails.
TEST(Textconv, SaysInItsTextWhatIsWrongWithAFile) {
  testsupport::TempDir dir;
  std::string cut = testsupport::numbered_quipset(3);
  cut.pop_back();
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"empty", "", "quipset: not a Quipset file: 0 bytes, shorter than the 192-byte header\n"},
      {"a source", "Joe\r\n-----\r\nA source.\r\n",
       "quipset: not a Quipset file: 23 bytes, shorter than the 192-byte header\n"},
      {"cut short", cut, "quipset: damaged: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("Q.TAG"), c.bytes);
    const Ran r = textconv(dir.file("Q.TAG"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, c.text.size()), c.text);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    EXPECT_EQ(r.err, "");
  }
  const Ran missing = textconv(dir.file("NONE.TAG"));
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quipset: " + dir.file("NONE.TAG") + ": No such file or directory\n");
}

}  // namespace
}  // namespace quipset::companion
