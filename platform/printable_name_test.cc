/*
 * Runs printable_name once for each row of one table and compares the whole result, for names that
 * must pass unchanged and for control bytes and malformed UTF-8 that must come out escaped.
 */
#include "platform/printable_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quipset::platform {
namespace {

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct NameCase {
  const char* label;
  std::string name;
  std::string shown;
};

class PrintableName : public testing::TestWithParam<NameCase> {};

TEST_P(PrintableName, EscapesWhatCouldDriveATerminal) {
  EXPECT_EQ(printable_name(GetParam().name), GetParam().shown);
}

// A hex escape in a literal takes every hex digit after it, so "\x9B" and "2J" are separate
// pieces: joined, they would read as 9B2. The doubled backslash in the expected strings makes
// "\\x9B" four characters of plain text.
INSTANTIATE_TEST_SUITE_P(
    Names, PrintableName,
    testing::Values(NameCase{"plain", "QUOTES.TAG", "QUOTES.TAG"},
                    NameCase{"path_with_blanks", "my tags/a b.TAG", "my tags/a b.TAG"},
                    NameCase{"title_and_clear", "\x1B]0;PWN\a\x1B[2J.TAG",
                             "\\x1B]0;PWN\\x07\\x1B[2J.TAG"},
                    NameCase{"line_ends", "q\nZ\r.txt", "q\\x0AZ\\x0D.txt"},
                    NameCase{"delete", "a\x7F", "a\\x7F"},
                    NameCase{"utf8_kept", "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80",
                             "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"},
                    NameCase{"c1_csi",
                             "a\xC2\x9B"
                             "2J",
                             "a\\xC2\\x9B2J"},
                    NameCase{"no_break_space_kept", "a\xC2\xA0z", "a\xC2\xA0z"},
                    NameCase{"lone_csi_byte",
                             "a\x9B"
                             "2J",
                             "a\\x9B2J"},
                    NameCase{"latin1_byte", "caf\xE9.txt", "caf\\xE9.txt"},
                    NameCase{"cut_sequence", "x\xE2\x98", "x\\xE2\\x98"},
                    NameCase{"overlong_slash", "\xC0\xAF", "\\xC0\\xAF"},
                    NameCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                    NameCase{"past_unicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quipset::platform
