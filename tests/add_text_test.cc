// add reads its text as import reads a file: a byte-order mark at its start
// dropped, in the encoding --from names, else as code page 437 when its
// bytes look like it (said once), else as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/import.h"
#include "testsupport/program.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::program_path;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

TEST(AddText, ReadAsImportReadsAFile) {
  struct Case {
    std::vector<std::string> options;
    std::string input;
    std::string line;  // the tagline's line, in code page 437
    bool said;         // the guess of code page 437 is said
  };
  // clang-format off
  const Case cases[] = {
      {{},                        "\xEF\xBB\xBFhello\n",  "hello",          false},
      {{},                        "caf\xC3\xA9\n",        "caf\x82",        false},
      {{},                        "Caf\x82 cr\x8Ame\r\n", "Caf\x82 cr\x8Ame", true},
      {{"--from", "cp437"},       "\xC3\xA9t\xC3\xA9",    "\xC3\xA9t\xC3\xA9", false},
      {{"--from", "iso-8859-15"}, "\xE9t\xE9 \xA3",       "\x82t\x82 \x9C",  false},
  };
  // clang-format on
  const std::string quipset = program_path("quipset").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    write_file(dir / "S.TAG", testsupport::converted_by_quillex("NONE\r\n-----\r\nfirst\r\n"));
    write_file(dir / "in", c.input);
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" add \"$@\" S.TAG <in", quipset};
    args.insert(args.end(), c.options.begin(), c.options.end());
    testsupport::Finished added = run({.args = args, .directory = dir.path()});
    EXPECT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(
        added.err,
        c.said ? "quipset: standard input: " + std::string(companion::kCp437Note) + "\n" : "");
    testsupport::Finished shown =
        run({.args = {quipset, "--raw", "show", "S.TAG", "1"}, .directory = dir.path()});
    EXPECT_EQ(shown.out, "  " + c.line + "\n");
  }
}

}  // namespace
}  // namespace quipset::robustness
