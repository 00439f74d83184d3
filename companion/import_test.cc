#include "companion/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "testsupport/counting_file_system.h"
#include "testsupport/naming_file_system.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::companion {
namespace {

// One case of a text that imports without a refusal. `name` becomes part of the test's name, so it
// may hold only letters and digits and must differ from the other names. `utf8` may also hold
// stray bytes that are not UTF-8, for the Windows-1252 cases.
struct Mapped {
  const char* name;
  std::string utf8;
  std::string cp437;
};

class ImportMaps : public ::testing::TestWithParam<Mapped> {};

TEST_P(ImportMaps, WritesTheCodePage437Bytes) {
  Import result = import_utf8(GetParam().utf8);
  // The text after << is evaluated only when the assertion fails, so front() is not called on an
  // empty list.
  ASSERT_TRUE(result.refusals.empty()) << describe(result.refusals.front());
  EXPECT_EQ(result.bytes, GetParam().cp437);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ImportMaps,
    ::testing::Values(
        Mapped{"AsciiAsItIsEveryLineEndAsCrLf", "Joe\r\n-----\nabc\r% ~\x1B\n",
               "Joe\r\n-----\r\nabc\r\n% ~\x1B\r\n"},
        Mapped{"AccentedLetters", "Café Müller Ñandú", "Caf\x82 M\x81ller \xA5\x61nd\xA3"},
        Mapped{"SignsAndSymbols", "20°C ±2 x² a·b ■ ½ £ ß µ",
               "20\xF8"
               "C \xF1"
               "2 x\xFD a\xFA"
               "b \xFE \xAB \x9C \xE1 \xE6"},
        Mapped{"BoxDrawingAndBlocks", "╔═╗║░▒▓█", "\xC9\xCD\xBB\xBA\xB0\xB1\xB2\xDB"},
        Mapped{"ControlRangeGlyphs", "☺♥§¶⌂", "\x01\x03\x15\x14\x7F"},
        Mapped{"CurlyQuotes", "‘single’ “double” „low‟ ′ ″", "'single' \"double\" \"low\" ' \""},
        Mapped{"Dashes", "a‐b‑c‒d–e−f—g", "a-b-c-d-e-f--g"}, Mapped{"Ellipsis", "Wait…", "Wait..."},
        Mapped{"NoBreakSpaces", "10\u00A0km 5\u202Fkg", "10 km 5 kg"},
        Mapped{"BulletAsTheBulletOperator", "• one", "\xF9 one"},
        Mapped{"ByteOrderMarkAtTheStartDropped", "\xEF\xBB\xBFJoe\r\n", "Joe\r\n"},
        Mapped{"ASeparatorWithTextAfterIt", "-----— a dashed line", "------- a dashed line"},
        Mapped{"DashesThatStayShortOfASeparator", "——x", "----x"},
        // Windows-1252 punctuation, then through the table as in UTF-8.
        Mapped{"Windows1252Punctuation",
               "Don\x92t \x91"
               "a\x92 \x93"
               "b\x94 \x96 \x97 \x85 \x95 \x83",
               "Don't 'a' \"b\" - -- ... \xF9 \x9F"},
        Mapped{"Windows1252Letters", "Caf\xE9 na\xEFve \xA0\xB0", "Caf\x82 na\x8Bve  \xF8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same character, in UTF-8 or in Windows-1252, gives the same bytes;
// the first place of a byte that is not UTF-8 is kept for the warning.
TEST(Import, BytesNotUtf8ReadAsWindows1252AtTheFirstPlace) {
  // Both texts hold the same words; the second has 0x92 and 0x96 in place of the UTF-8 quotation
  // mark and en dash. It keeps the é in UTF-8, which shows that one stray byte does not turn the
  // rest of the text into Windows-1252.
  Import utf8 = import_utf8("Joe\n-----\nI\xC3\xA9 Don\xE2\x80\x99t \xE2\x80\x93 ok\n");
  Import windows = import_utf8("Joe\n-----\nI\xC3\xA9 Don\x92t \x96 ok\n");
  ASSERT_TRUE(windows.refusals.empty());
  EXPECT_EQ(windows.bytes, utf8.bytes);
  EXPECT_EQ(windows.bytes, "Joe\r\n-----\r\nI\x82 Don't - ok\r\n");
  EXPECT_EQ(utf8.windows1252.line, 0u);
  EXPECT_EQ(windows.windows1252.line, 3u);
  // Characters are counted, not bytes: I, é, the space, D, o and n come first, so 0x92 is at
  // column 7 although it is the eighth byte of its line.
  EXPECT_EQ(windows.windows1252.column, 7u);
}

TEST(Import, EveryGlyphComesBackAsItsByte) {
  // The inverse of the glyph table, byte by byte: the glyph of each byte,
  // imported, is that byte. Excluded are the bytes import writes otherwise
  // on purpose: 0x00 (a blank), LF, CR and Ctrl-Z (refused), 0x07 and 0xFF
  // (their plain forms).
  for (int byte = 0x01; byte <= 0xFE; ++byte) {
    if (byte == 0x07 || byte == 0x0A || byte == 0x0D || byte == 0x1A) continue;
    std::string glyph;
    // Each glyph is imported as a text of its own, so a failure points at one byte and no
    // neighbouring character can affect the result.
    text::append_utf8(glyph, text::kCp437Glyphs[byte]);
    Import result = import_utf8(glyph);
    ASSERT_TRUE(result.refusals.empty()) << "byte " << byte << ": " << describe(result.refusals[0]);
    EXPECT_EQ(result.bytes, std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

// One case of a text that is refused. `messages` holds the full text of describe() for each
// refusal, in the order of the text; the lists are compared whole, so a missing, extra or
// misplaced refusal fails the test.
struct Refused {
  const char* name;
  std::string utf8;
  std::vector<std::string> messages;
};

class ImportRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ImportRefuses, NamesTheLineTheColumnAndTheCharacter) {
  Import result = import_utf8(GetParam().utf8);
  std::vector<std::string> messages;
  for (const Refusal& refusal : result.refusals) messages.push_back(describe(refusal));
  EXPECT_EQ(messages, GetParam().messages);
  EXPECT_TRUE(result.bytes.empty()) << "nothing is written when a character is refused";
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ImportRefuses,
    ::testing::Values(
        Refused{"NoCodePage437Form",
                "Joe\r\n-----\r\nA snowman ☃ here",
                {"line 3, column 11: U+2603 '☃' has no code page 437 form"}},
        Refused{"ColumnsCountCharactersNotBytes",
                "éé€",
                {"line 1, column 3: U+20AC '€' has no code page 437 form"}},
        Refused{"LoneLfAndLoneCrEndLines",
                "a\nb\rc\r\nd😀",
                {"line 4, column 2: U+1F600 '😀' has no code page 437 form"}},
        Refused{"EveryRefusalIsNamed",
                "Ā\nxĀ",
                {"line 1, column 1: U+0100 'Ā' has no code page 437 form",
                 "line 2, column 2: U+0100 'Ā' has no code page 437 form"}},
        Refused{"GlyphsOfLineEnds",
                "a◙b♪",
                {"line 1, column 2: U+25D9 '◙' is the code page 437 byte of a line end, which no "
                 "tagline line can hold",
                 "line 1, column 4: U+266A '♪' is the code page 437 byte of a line end, which no "
                 "tagline line can hold"}},
        Refused{"GlyphOfCtrlZ",
                "x → y",
                {"line 1, column 3: U+2192 '→' is the code page 437 byte Ctrl-Z, which ends a "
                 "tagline source"}},
        // The converter's source would end there, and the rest be lost.
        Refused{"RawCtrlZ",
                "Joe\n-----\nend\x1Aof it",
                {"line 3, column 4: U+001A is Ctrl-Z, which ends a tagline source"}},
        Refused{"InvisibleCharactersNamedByNumberOnly",
                "a\u200Bb\u202Ec",
                {"line 1, column 2: U+200B has no code page 437 form",
                 "line 1, column 4: U+202E has no code page 437 form"}},
        // Bytes that are not UTF-8 are Windows-1252 characters, refused as
        // those when code page 437 lacks them (0xFF is ÿ, which it has).
        Refused{"NotUtf8ReadAsWindows1252",
                "a\xFF"
                "b\xC3 \x80\x99",
                {"line 1, column 4: U+00C3 '\xC3\x83' has no code page 437 form",
                 "line 1, column 6: U+20AC '\xE2\x82\xAC' has no code page 437 form",
                 "line 1, column 7: U+2122 '\xE2\x84\xA2' has no code page 437 form"}},
        Refused{"OverlongAndSurrogateFormsReadAsWindows1252",
                "\xC0\xAF\xED\xA0\x80",
                {"line 1, column 1: U+00C0 '\xC3\x80' has no code page 437 form",
                 "line 1, column 2: U+00AF '\xC2\xAF' has no code page 437 form",
                 "line 1, column 5: U+20AC '\xE2\x82\xAC' has no code page 437 form"}},
        Refused{"BytesWindows1252LeavesOut",
                "x\x81\x8D\x8F\x90\x9D",
                {"line 1, column 2: byte 0x81 is neither UTF-8 nor a Windows-1252 character",
                 "line 1, column 3: byte 0x8D is neither UTF-8 nor a Windows-1252 character",
                 "line 1, column 4: byte 0x8F is neither UTF-8 nor a Windows-1252 character",
                 "line 1, column 5: byte 0x90 is neither UTF-8 nor a Windows-1252 character",
                 "line 1, column 6: byte 0x9D is neither UTF-8 nor a Windows-1252 character"}},
        Refused{"ByteOrderMarkInsideTheText",
                "a\xEF\xBB\xBF",
                {"line 1, column 2: U+FEFF has no code page 437 form"}},
        Refused{"PlainFormsMakingASeparator",
                "Joe\n-----\n———\n",
                {"line 3, column 1: U+2014 '—' would make this line a separator (\"-----\") in "
                 "its plain form"}},
        Refused{"PlainFormsFinishingASeparator",
                "Joe\n---–-",
                {"line 2, column 4: U+2013 '–' would make this line a separator (\"-----\") in "
                 "its plain form"}},
        Refused{"PlainFormAfterARunOfDashes",
                "Joe\n-----\n----—and a line of words long enough to be taken in runs\n",
                {"line 3, column 5: U+2014 '—' would make this line a separator (\"-----\") in "
                 "its plain form"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is read 64 bytes at a time, a block of ASCII lines at once:
// whichever line end the text uses and wherever in a block each line
// starts, the bytes written and the places refused are the same.
TEST(Import, WhereverALineFallsInABlockItReadsAlike) {
  struct Line {
    std::string text;
    std::string written;
  };
  const std::vector<Line> clean = {
      {"-----", "-----"},
      {"c", "c"},
      {"-", "-"},
      {"d", "d"},
      {"--\xE2\x80\x94", "----"},  // a dash short of a separator
      {std::string(70, 'b'), std::string(70, 'b')},
      {"Caf\xC3\xA9 \xE2\x80\x94 ok \xE2\x95\x94", "Caf\x82 -- ok \xC9"},
      {"-----\xE2\x80\x94 kept", "------- kept"},
      {"\x01\x7F tab\there", "\x01\x7F tab\there"},
  };
  const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
  for (std::size_t shift = 0; shift <= 130; ++shift) {
    for (std::size_t kind = 0; kind <= ends.size(); ++kind) {
      // One line end throughout, or each in turn.
      const auto end = [&](std::size_t i) { return ends[kind < ends.size() ? kind : i % 3]; };
      SCOPED_TRACE("shift " + std::to_string(shift) + ", line ends " + std::to_string(kind));
      std::string text = std::string(shift, 'a') + end(0), written = std::string(shift, 'a');
      written += "\r\n";
      for (std::size_t i = 0; i < clean.size(); ++i) {
        text += clean[i].text + end(i + 1);
        written += clean[i].written + "\r\n";
      }
      Import result = import_utf8(text);
      ASSERT_TRUE(result.refusals.empty()) << describe(result.refusals.front());
      ASSERT_EQ(result.bytes, written);
      // The same lines with refused ones after them, each named where it
      // stands.
      text += "----\xE2\x80\x93 x" + end(1) + std::string(shift, 'e') + "\x1A" + end(2) +
              "\xE2\x98\x83";
      result = import_utf8(text);
      std::vector<std::string> messages;
      for (const Refusal& refusal : result.refusals) messages.push_back(describe(refusal));
      const std::size_t line = clean.size() + 2;
      ASSERT_EQ(messages,
                (std::vector<std::string>{
                    "line " + std::to_string(line) +
                        ", column 5: U+2013 '\xE2\x80\x93' would make "
                        "this line a separator (\"-----\") in its plain form",
                    "line " + std::to_string(line + 1) + ", column " + std::to_string(shift + 1) +
                        ": U+001A is Ctrl-Z, which ends a tagline source",
                    "line " + std::to_string(line + 2) +
                        ", column 1: U+2603 '\xE2\x98\x83' has no code page 437 form"}));
    }
  }
}

// A text whose characters of every length, CR LF pairs, Windows-1252
// bytes and a refused character fall across every place where the file is
// read in pieces.
std::string text_across_pieces(bool refused) {
  std::string text = "\xEF\xBB\xBFJos\xC3\xA9\r\n";
  const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x80\x94", "\xE2\x95\x94", "\r\n", "\n", "\r", "-"};
  // The eight pieces take 14 bytes a round, and "xy" goes in at every seventh step. As 7 and 8
  // share no factor, the extra bytes come after each of the pieces in turn and keep shifting what
  // follows, so a cut at a fixed size meets different characters.
  for (std::size_t i = 0; text.size() < 300 * 1024; ++i) {
    text += pieces[i % std::size(pieces)];
    if (i % 7 == 0) text += "xy";
    // The stray bytes start only past 150 KiB, so the first place read as Windows-1252 is far into
    // the file and its line and column must be carried over from piece to piece. Each follows a
    // complete character, so it cannot be taken for the end of one.
    if (text.size() > 150 * 1024 && i % 5 == 0) text += "\x92";
  }
  // The offset counts bytes and is not matched to the start of a character. The test that asks for
  // a refusal takes its expected list from import_utf8 on the same text, so it does not depend on
  // where this lands.
  if (refused) text.insert(200 * 1024 + 1, "\xE2\x98\x83");  // a snowman
  return text;
}

// What one call of import_utf8_file gave back and handed to its callbacks. Refusals and the
// Windows-1252 place go into one list, so that the order between the two callbacks is checked as
// well.
struct FileRun {
  FileImport result;
  std::vector<std::string> written;
  std::vector<std::string> refusals;  // and the Windows-1252 place, in order
};

// Read as UTF-8 and Windows-1252, without the guess's pass.
FileRun import_file(platform::FileSystem& files, const std::string& path) {
  FileRun run;
  run.result = import_utf8_file(
      files, path, text::Encoding::kUtf8OrWindows1252, [] {},
      [&](const Refusal& r) { run.refusals.push_back(describe(r)); },
      [&](const Place& p) {
        run.refusals.push_back("Windows-1252 at " + std::to_string(p.line) + ":" +
                               std::to_string(p.column));
      },
      [&](std::string_view bytes) { run.written.emplace_back(bytes); });
  return run;
}

TEST(ImportFile, GivesWhatTheWholeTextGivesWholeLinesAPieceAtATime) {
  testsupport::TempDir dir;
  const std::string path = dir.file("quotes.txt");
  for (bool refused : {false, true}) {
    const std::string text = text_across_pieces(refused);
    testsupport::write_file(path, text);
    FileRun run = import_file(platform::posix_file_system(), path);
    Import whole = import_utf8(text);
    EXPECT_EQ(run.result.error, 0);
    EXPECT_FALSE(run.result.changed);
    std::vector<std::string> refusals;
    ASSERT_NE(whole.windows1252.line, 0u);
    refusals.push_back("Windows-1252 at " + std::to_string(whole.windows1252.line) + ":" +
                       std::to_string(whole.windows1252.column));
    for (const Refusal& r : whole.refusals) refusals.push_back(describe(r));
    EXPECT_EQ(run.refusals, refusals);
    EXPECT_EQ(run.result.refusals, refusals.size() - 1);
    if (refused) {
      EXPECT_TRUE(run.written.empty());
      continue;
    }
    std::string joined;
    for (const std::string& piece : run.written) joined += piece;
    EXPECT_EQ(joined, whole.bytes);
    ASSERT_GT(run.written.size(), 2u);
    for (std::size_t i = 0; i + 1 < run.written.size(); ++i)
      EXPECT_TRUE(run.written[i].ends_with("\r\n")) << i;
  }
}

// A byte that is neither UTF-8 nor Windows-1252 written into the file
// during the first pass, where that pass has read already: only the second
// pass, which reads the file again, comes upon it.
TEST(ImportFile, AFileChangedBetweenThePassesIsSaidSo) {
  testsupport::TempDir dir;
  const std::string path = dir.file("quotes.txt");
  const std::string text = text_across_pieces(false);
  const std::size_t changed_at = 100 * 1024;
  ASSERT_LT(changed_at, text.find('\x92'));  // the first Windows-1252 byte
  testsupport::write_file(path, text);
  const auto change = [&](const Place&) {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(changed_at);
    out.put('\x81');
  };
  std::vector<std::string> refusals;
  const FileImport result = import_utf8_file(
      platform::posix_file_system(), path, text::Encoding::kUtf8OrWindows1252, [] {},
      [&](const Refusal& r) { refusals.push_back(describe(r)); }, change, [](std::string_view) {});
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.refusals, 1u);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("byte 0x81"), std::string::npos) << refusals[0];
}

// A file that does not name its encoding is read once for the guess and
// the check together, the text read in both encodings the guess may give
// from the first byte above ASCII on, even where that byte comes blocks
// into the file; what that pass found is said once the guess is made, once,
// and only a file with nothing refused is read again, to be written.
TEST(ImportFile, AGuessedFileIsReadTwiceAndWhatItHoldsSaidOnce) {
  std::string lines;
  while (lines.size() < 200 * 1024) lines += "a line of ASCII taglines, as long as they come\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // empty: refused
    std::vector<std::string> said;
  };
  std::string utf8_e;
  while (utf8_e.size() < 200 * 1024) utf8_e += "\xC3\xA9";
  // The first line after the ASCII lines, and the one after it.
  const auto after = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
  const std::string line = std::to_string(after), next = std::to_string(after + 1);
  const std::vector<Case> cases = {
      {"CodePage437AfterBlocksOfAscii",
       lines + "caf\x82 f\x81r \xC9\xCD\xCD\xBB\r\n",
       lines + "caf\x82 f\x81r \xC9\xCD\xCD\xBB\r\n",
       {"code page 437"}},
      {"CodePage437FromTheFirstByte",
       "\xC9\xCD\xBB caf\x82\r\n" + lines,
       "\xC9\xCD\xBB caf\x82\r\n" + lines,
       {"code page 437"}},
      {"Windows1252AfterBlocksOfAscii",
       lines + "ok\r\nCaf\xE9\r\n",
       lines + "ok\r\nCaf\x82\r\n",
       {"Windows-1252 at " + next + ":4"}},
      {"RefusedAfterBlocksOfAscii",
       lines + "ok\r\nCaf\xE9 \xE2\x98\x83\r\n",
       "",
       {"Windows-1252 at " + next + ":4",
        "line " + next + ", column 6: U+2603 '\xE2\x98\x83' has no code page 437 form"}},
      {"RefusedInCodePage437",
       lines + "caf\x82 f\x81r \x1A\r\n",
       "",
       {"code page 437",
        "line " + line + ", column 10: U+001A is Ctrl-Z, which ends a tagline source"}},
      // Refused in either encoding, blocks before they start to differ.
      {"RefusedBeforeTheFirstByteAboveAscii",
       "end\x1A\r\n" + lines + "caf\x82 f\x81r\r\n",
       "",
       {"code page 437", "line 1, column 4: U+001A is Ctrl-Z, which ends a tagline source"}},
      // No place to cut the first block at: it is read with the next.
      {"ByteOrderMarkBeforeABlockWithNoAscii",
       "\xEF\xBB\xBF" + utf8_e + "\r\n" + lines,
       std::string(utf8_e.size() / 2, '\x82') + "\r\n" + lines,
       {}},
      {"AsciiOnly", lines, lines, {}},
  };
  testsupport::TempDir dir;
  const std::string path = dir.file("quotes.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(path, c.text);
    testsupport::CountingFileSystem files(platform::posix_file_system());
    std::vector<std::string> said;
    std::string written;
    const FileImport result = import_utf8_file(
        files, path, std::nullopt, [&] { said.push_back("code page 437"); },
        [&](const Refusal& r) { said.push_back(describe(r)); },
        [&](const Place& p) {
          said.push_back("Windows-1252 at " + std::to_string(p.line) + ":" +
                         std::to_string(p.column));
        },
        [&](std::string_view bytes) { written += bytes; });
    EXPECT_EQ(result.error, 0);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(written == c.written) << written.size() << " bytes written";
    EXPECT_EQ(files.bytes("read", path), 2 * c.text.size());
  }
}

// quipset import writes the source as it reads it (after a first pass that
// only looks for what it refuses), not once the whole file is held.
TEST(ImportCommand, WritesTheSourceWhileReadingIt) {
  testsupport::TempDir dir;
  const std::string path = dir.file("quotes.txt");
  testsupport::write_file(path, text_across_pieces(false));
  std::ostringstream out, err;
  // At each read of the file, how much had been written by then.
  std::vector<std::size_t> written_at_reads;
  testsupport::NamingFileSystem files(platform::posix_file_system());
  files.before = [&](const std::string& operation) {
    if (operation == "read " + path) written_at_reads.push_back(out.view().size());
  };
  EXPECT_EQ(run_quipset({"import", path}, out, err, files, false), 0);
  EXPECT_EQ(out.view(), import_utf8(text_across_pieces(false)).bytes);
  ASSERT_FALSE(written_at_reads.empty());
  EXPECT_GT(written_at_reads.back(), 0u);
  EXPECT_LT(written_at_reads.back(), out.view().size());
}

struct Imported {
  int code;
  std::string out;
  std::string err;
};

Imported import_command(const std::vector<std::string>& options, const std::string& bytes) {
  testsupport::TempDir dir;
  const std::string path = dir.file("in.txt");
  testsupport::write_file(path, bytes);
  std::vector<std::string> args = {"import"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  std::ostringstream out, err;
  const int code = run_quipset(args, out, err, platform::posix_file_system(), false);
  std::string said = err.str();
  // The messages without the temporary directory's name.
  for (std::size_t at; (at = said.find(path)) != std::string::npos;)
    said.replace(at, path.size(), "in.txt");
  return {code, out.str(), said};
}

// A source that is code page 437 already (as extract writes it, or as
// it was kept on DOS) comes back as it was, and the guess is said once.
TEST(ImportCommand, ACodePage437SourceComesBackAsItWasAndIsSaidSo) {
  const std::string source =
      "Jos\x82\r\n-----\r\nAu caf\x82 pr\x82"
      "f\x82r\x82, f\x81r K\x94ln\r\n"
      "\xC9\xCD\xCD\xCD\xBB\r\n";
  Imported result = import_command({}, source);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.out, source);
  EXPECT_EQ(result.err, "quipset: in.txt: " + std::string(kCp437Note) + "\n");
}

TEST(ImportCommand, FromNamesTheEncodingOfTheBytes) {
  struct Case {
    const char* from;
    std::string bytes;
    std::string out;  // empty: refused
    std::string err;
  };
  // clang-format off
  const Case cases[] = {
      {"utf-8",        "Caf\xC3\xA9", "Caf\x82", ""},
      {"utf-8",        "Caf\xE9",     "",        "in.txt:1:4: byte 0xE9 is not UTF-8\n"},
      // The bytes UTF-8 would take for é are two characters of code page 437.
      {"cp437",        "\xC3\xA9",    "\xC3\xA9", ""},
      {"CP437",        "Caf\x82",     "Caf\x82", ""},
      {"windows-1252", "\x93q\x94",   "\"q\"",   ""},
      {"windows-1252", "\xC3\xA9",    "",        "in.txt:1:1: U+00C3 '\xC3\x83' has no code page 437 form\n"
                                                  "in.txt:1:2: U+00A9 '\xC2\xA9' has no code page 437 form\n"},
      {"windows-1252", "a\x9D",       "",        "in.txt:1:2: byte 0x9D is not a Windows-1252 character\n"},
      {"iso-8859-1",   "caf\xE9",     "caf\x82", ""},
      // Read as Windows-1252: its quotation marks and dashes at 0x80-0x9F.
      {"iso-8859-1",   "\x93q\x94 \x96", "\"q\" -", ""},
      {"iso-8859-1",   "a\x9D",       "",        "in.txt:1:2: byte 0x9D is not a Windows-1252 character\n"},
      {"iso-8859-15",  "\xE9t\xE9",   "\x82t\x82", ""},
      {"iso-8859-15",  "\xA4",        "",        "in.txt:1:1: U+20AC '\xE2\x82\xAC' has no code page 437 form\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.bytes);
    Imported result = import_command({"--from", c.from}, c.bytes);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.code, c.out.empty() ? 1 : 0);
  }
  Imported unknown = import_command({"--from", "latin1"}, "x");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err,
            "quipset import: --from takes utf-8, cp437, windows-1252, iso-8859-1, iso-8859-15, "
            "not \"latin1\"\nTry 'quipset help import'.\n");
}

}  // namespace
}  // namespace quipset::companion
