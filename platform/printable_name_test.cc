/*
 * Checks the escaping of names from two sides. A parameterised suite compares whole names with
 * their expected text, covering ASCII controls, C1 controls and malformed UTF-8. A second test
 * takes single code points through both printable_name and is_format_control, so that the two must
 * agree, and then counts the matches over the whole code space.
 */
#include "platform/printable_name.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace quipset::platform {
namespace {

// The label becomes the end of the test's name, so it must be unique and hold only letters, digits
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

// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: without the split, the 2 of "2J" would become part of it. A doubled backslash in an
// expected string stands for the one backslash shown.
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

// Each format control is written as its number, never as itself: raw, it
// would hide or reorder the text of the message around it. The characters
// beside them stay as they are.
TEST(PrintableName, FormatControlsAsTheirNumbers) {
  // Where a range has neighbours listed, they pin its ends: 0x200A and 0x2010 must stay as they
  // are, while 0x200B and 0x200F are escaped.
  struct Case {
    char32_t c;
    const char* shown;  // between "a" and "z"; nullptr: the character itself
  };
  // clang-format off
  const Case cases[] = {
      {0x00AD, "\\u00AD"},     {0x00AC, nullptr},        {0x00AE, nullptr},
      {0x0600, "\\u0600"},     {0x0605, "\\u0605"},     {0x0606, nullptr},
      {0x061C, "\\u061C"},     {0x06DD, "\\u06DD"},     {0x070F, "\\u070F"},
      {0x0890, "\\u0890"},     {0x0891, "\\u0891"},     {0x08E2, "\\u08E2"},
      {0x180E, "\\u180E"},     {0x200A, nullptr},        {0x200B, "\\u200B"},
      {0x200F, "\\u200F"},     {0x2010, nullptr},        {0x2029, nullptr},
      {0x202A, "\\u202A"},     {0x202E, "\\u202E"},     {0x202F, nullptr},
      {0x2060, "\\u2060"},     {0x2064, "\\u2064"},     {0x2066, "\\u2066"},
      {0x206F, "\\u206F"},     {0x2070, nullptr},        {0xFEFF, "\\uFEFF"},
      {0xFFF9, "\\uFFF9"},     {0xFFFB, "\\uFFFB"},     {0xFFFC, nullptr},
      {0x110BD, "\\U000110BD"}, {0x110CD, "\\U000110CD"}, {0x13430, "\\U00013430"},
      {0x1343F, "\\U0001343F"}, {0x13440, nullptr},       {0x1BCA0, "\\U0001BCA0"},
      {0x1BCA3, "\\U0001BCA3"}, {0x1D172, nullptr},       {0x1D173, "\\U0001D173"},
      {0x1D17A, "\\U0001D17A"}, {0x1D17B, nullptr},       {0xE0001, "\\U000E0001"},
      {0xE0020, "\\U000E0020"}, {0xE007F, "\\U000E007F"}, {0xE0100, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string character;
    // The name must hold the character's UTF-8 form. 0x00AD becomes C2 AD, which is past the C1
    // controls and so is written as one number, not as two bytes.
    text::append_utf8(character, c.c);
    // The cast makes a failure print the code point as a decimal number, 173 for 0x00AD.
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    // The letters on both sides show that the scan moves on by exactly the character's length: a
    // wrong step would lose or damage the "z".
    EXPECT_EQ(printable_name("a" + character + "z"),
              "a" + (c.shown ? std::string(c.shown) : character) + "z");
    EXPECT_EQ(is_format_control(c.c), c.shown != nullptr);
  }
  // The whole category: 170 characters in Unicode 15.
  int controls = 0;
  // Each true adds one. Surrogates are asked about too, which the UTF-8 route above could not do.
  // A range dropped or widened changes the total even where no case samples it; the last range
  // alone, 0xE0020 to 0xE007F, gives 96.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) controls += is_format_control(c);
  EXPECT_EQ(controls, 170);
}

}  // namespace
}  // namespace quipset::platform
