/*
 * Checks how a tagline is taken out of a raw mail message, through two entries: mail_tagline,
 * given the whole message at once, and MailReader, fed in pieces and then finished. Both give a
 * Found that holds either the lines or a failure with its reason, so the tests ask ok() before
 * they read one or the other. Two tables do much of the work: messages that yield lines go through
 * both entries, refused ones through mail_tagline with a piece of the expected reason. Single
 * tests then cover charset labels, line numbers and messages of many megabytes. Expected line
 * numbers are counted from the messages as built, so a line added to kHead shifts them.
 */
#include "mail/mail_tagline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quipset::mail {
namespace {

using Lines = std::vector<std::string>;

const std::string kHead = "From: a@example.org\nSubject: hi\n";

// A row pairs a message with the lines it must yield; both tests of MailTaglines run over it, so
// one row checks the whole message and its pieces alike.
struct Taken {
  // Ends the name of the generated test, so it must be unique in its table and hold only ASCII
  // letters, digits and underscores, or GoogleTest rejects it.
  const char* name;
  std::string message;
  // In UTF-8 whatever charset the message is in, without line ends, and with wrapped lines already
  // joined.
  Lines lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Taken.
// Without it a failure would show the parameter as a dump of its bytes.
void PrintTo(const Taken& taken, std::ostream* out) { *out << taken.name; }

class MailTaglines : public ::testing::TestWithParam<Taken> {};

TEST_P(MailTaglines, AreTheTextAfterTheSeparatorOrTheDottedLines) {
  Found<Lines> got = mail_tagline(GetParam().message);
  // The streamed reason is evaluated only when the assertion fails, which is the one case where
  // there is a failure to read.
  ASSERT_TRUE(got.ok()) << got.failure->reason;
  EXPECT_EQ(got.value, GetParam().lines);
}

// The same message, cut into pieces of every size up to 7 bytes, reads the same.
TEST_P(MailTaglines, AreTheSameWhereverThePiecesAreCut) {
  // Small sizes put cuts inside the marks that matter: at 1 each byte comes alone, so "\r\n", "--
  // \n", "=C3", a boundary line and a UTF-8 character are all split somewhere.
  for (std::size_t size = 1; size <= 7; ++size) {
    // A new reader for each size, so that nothing kept from one way of cutting can help or spoil
    // the next.
    MailReader reader;
    const std::string& message = GetParam().message;
    // substr shortens the last piece by itself: 10 bytes at size 4 go in as 4, 4 and 2. Each piece
    // is a temporary that dies with the statement, so the reader cannot rely on a view of an
    // earlier one.
    for (std::size_t at = 0; at < message.size(); at += size) reader.feed(message.substr(at, size));
    Found<Lines> got = reader.finish();
    ASSERT_TRUE(got.ok()) << "pieces of " << size << ": " << got.failure->reason;
    EXPECT_EQ(got.value, GetParam().lines) << "pieces of " << size;
  }
}

const std::string kMultipartHead =
    kHead + "MIME-Version: 1.0\nContent-Type: multipart/alternative;\n\tboundary=\"b1\"\n\n";

// Some literals are split, as "\x93" before "Don", because a hex escape takes in each hex digit
// that follows and D is one. In the flowed cases a blank at the end of a line joins it to the
// next: delsp=yes drops that blank, so "Joined wi " and "thout a space." give "Joined without a
// space.", while delsp=no keeps it. One leading blank is stuffing and goes, which leaves "
// Stuffed." with one of its two.
INSTANTIATE_TEST_SUITE_P(
    Messages, MailTaglines,
    ::testing::Values(
        Taken{"Plain",
              kHead + "\nHello.\n\n-- \nA stitch in time\nsaves nine.\n",
              {"A stitch in time", "saves nine."}},
        Taken{"BlanksAroundTheSignatureTrimmed",
              kHead + "\nHello.\n-- \n\nMeasure twice.   \n\n\n",
              {"Measure twice."}},
        // Editors that drop trailing blanks leave "--".
        Taken{"SeparatorWithoutItsBlank", kHead + "\nHello.\n--\nCut once.\n", {"Cut once."}},
        Taken{"CrLfLineEnds",
              "From: a@example.org\r\nSubject: hi\r\n\r\nHello.\r\n-- \r\nOne.\r\nTwo.\r\n",
              {"One.", "Two."}},
        // A reply with the signature above the message it quotes: the
        // quote and the line that says whose it is are not the tagline.
        Taken{"SignatureAboveAnAttributionAndQuote",
              kHead + "\nSure.\n-- \nA stitch in time.\n"
                      "On Mon, 4 Jan 2027 at 10:00, Bob <bob@example.org> wrote:\n"
                      "> Lunch?\n> -- \n> Bob\n",
              {"A stitch in time."}},
        Taken{"SignatureAboveAnAttributionAndABlank",
              kHead + "\nSure.\n-- \nA stitch in time.\n\nBob wrote:\n\n> Lunch?\n",
              {"A stitch in time."}},
        Taken{"SignatureAboveAnAttributionAtTheEnd",
              kHead + "\nSure.\n-- \nA stitch in time.\nBob wrote:\n",
              {"A stitch in time."}},
        Taken{"WroteInsideTheTaglineIsKept",
              kHead + "\nSure.\n-- \nShe wrote:\nlove is all.\n",
              {"She wrote:", "love is all."}},
        Taken{"SignatureAboveAnOriginalMessage",
              kHead + "\nSure.\n-- \nA stitch in time.\n\n-----Original Message-----\n"
                      "From: Bob\nSent: Monday\nSubject: lunch\n\nLunch?\n-- \nBob\n",
              {"A stitch in time."}},
        Taken{"SignatureAboveAnOriginalMessageSpaced",
              kHead + "\nSure.\n-- \nA stitch in time.\n----- Original Message -----\n"
                      "From: Bob\n\nLunch?\n",
              {"A stitch in time."}},
        Taken{"FoldedHeaderField",
              kHead + "Content-Type: text/plain;\n charset=iso-8859-1\n\nx\n-- \nCaf\xE9\n",
              {"Caf\xC3\xA9"}},
        Taken{"QuotedPrintableSoftBreaksAndEscapes",
              kHead +
                  "Content-Type: text/plain; charset=utf-8\n"
                  "Content-Transfer-Encoding: quoted-printable\n\n"
                  "Hi.\n--=20\nCaf=C3=A9 au lait, a long line broken by=\n a soft break =3D ok\n",
              {"Caf\xC3\xA9 au lait, a long line broken by a soft break = ok"}},
        Taken{
            "Base64",
            // "Hello.\n-- \nBase sixty-four.\n"
            kHead +
                "Content-Transfer-Encoding: base64\n\nSGVsbG8uCi0tIApCYXNl\nIHNpeHR5LWZvdXIuCg==\n",
            {"Base sixty-four."}},
        Taken{"Base64WithoutAFinalLineEnd",
              // "x\r\n-- \r\nEnd"
              kHead + "Content-Transfer-Encoding: BASE64\n\neA0KLS0gDQpFbmQ=\n",
              {"End"}},
        Taken{"AlternativeTakesThePlainPart",
              kMultipartHead +
                  "preamble\n--b1\nContent-Type: text/plain; charset=us-ascii\n\n"
                  "Hi\n-- \nPlain sig\n--b1\nContent-Type: text/html\n\n"
                  "<p>Hi</p><p>-- <br>\n-- \nHtml sig</p>\n--b1--\nepilogue\n-- \nnot this\n",
              {"Plain sig"}},
        Taken{"NestedMultipartAndAnAttachment",
              kHead + "Content-Type: multipart/mixed; boundary=outer\n\n"
                      "--outer\nContent-Type: multipart/alternative; boundary=\"inner\"\n\n"
                      "--inner\nContent-Type: text/plain; charset=\"UTF-8\"\n\n"
                      "Body\n-- \nInner sig\n"
                      "--inner\nContent-Type: text/html\n\n<b>x</b>\n--inner--\n"
                      "--outer\nContent-Type: text/plain\nContent-Disposition: attachment; "
                      "filename=notes.txt\n\nnotes\n-- \nAttached sig\n--outer--\n",
              {"Inner sig"}},
        // The plain part and its copy in a second alternative count once.
        Taken{"EqualCandidatesCountOnce",
              kMultipartHead + "--b1\n\nHi\n-- \nSame\n--b1\n\nHi!\n-- \nSame\n--b1--\n",
              {"Same"}},
        Taken{"MissingFinalBoundary",
              kMultipartHead + "--b1\nContent-Type: text/plain\n\nHi\n-- \nNo end\n",
              {"No end"}},
        Taken{"Latin9",
              kHead + "Content-Type: text/plain; charset=ISO-8859-15\n\nx\n-- \n\xA4 5\n",
              {"\xE2\x82\xAC 5"}},
        Taken{"Windows1252",
              kHead + "Content-Type: text/plain; charset=windows-1252\n\nx\n-- \n"
                      "\x93"
                      "Don\x92t\x94 \x96 now\n",
              {"\xE2\x80\x9C"
               "Don\xE2\x80\x99t\xE2\x80\x9D \xE2\x80\x93 now"}},
        // A part that names no charset: UTF-8, a byte that is not UTF-8 as
        // Windows-1252.
        Taken{"UnlabelledHoldingUtf8", kHead + "\nx\n-- \nna\xC3\xAFve\n", {"na\xC3\xAFve"}},
        Taken{"UnlabelledHoldingWindows1252",
              kHead + "\nx\n-- \nDon\x92t, na\xC3\xAFve\n",
              {"Don\xE2\x80\x99t, na\xC3\xAFve"}},
        // Windows-1252's five unused bytes are the C1 controls of their values.
        Taken{"UndefinedWindows1252Byte",
              kHead + "Content-Type: text/plain; charset=cp1252\n\nx\n-- \na\x81\n",
              {"a\xC2\x81"}},
        Taken{"AddressLinesOfTheSignatureLeftOut",
              kHead + "\nHi\n-- \nJoe Bloggs <joe@example.org>\n\nA stitch in time\n"
                      "saves nine.\n-- J. R. Tolkien-Smith | https://example.org/~joe\n"
                      "\"Ann de la Cruz\" <mailto:ann@example.org>, www.example.org\n",
              {"A stitch in time", "saves nine."}},
        Taken{"WordsAroundAnAddressAreATagline",
              kHead + "\nHi\n-- \nVisit https://example.org for more\nMail me at joe@example.org\n"
                      "A @ sign, or user@localhost\n",
              {"Visit https://example.org for more", "Mail me at joe@example.org",
               "A @ sign, or user@localhost"}},
        Taken{"MailingListFooterLeftOut",
              kHead + "\nHi\n-- \nA stitch in time.\n"
                      "_______________________________________________\n"
                      "friends mailing list\nfriends@example.org\n-- \n"
                      "https://lists.example.org/listinfo/friends\n",
              {"A stitch in time."}},
        Taken{"MailingListFooterAfterTheDottedLines",
              kHead + "\nBye\n... Two\n... lines\n\n__________________\nThe list\n",
              {"Two", "lines"}},
        // Before a signature, a rule of underscores is the letter's own.
        Taken{"RuleInTheBody", kHead + "\nBody\n______________________\nmore\n-- \nSig\n", {"Sig"}},
        Taken{"DottedLines",
              kHead + "\nSee you.\n\n... A closed mouth gathers no feet.\n\n",
              {"A closed mouth gathers no feet."}},
        Taken{"DottedLinesBeforeTearAndOrigin",
              kHead + "\nBye\n... Two\n... lines\n--- Blue Wave/DOS v2.30\n"
                      " * Origin: The Board (1:234/5)\n",
              {"Two", "lines"}},
        // The signature that is only the dotted lines is one candidate.
        Taken{"SignatureOfDottedLines", kHead + "\nHi\n-- \n... Only this.\n", {"Only this."}},
        Taken{"QuotedSeparatorIsNoSignature",
              kHead + "\nMy answer.\n-- \nMine\n\n> Your question.\n> -- \n> Yours\n",
              {"Mine"}},
        Taken{"QuotedLineEndsTheSignature",
              kHead + "\nReply.\n-- \nMine\n\n> Your text\nMy answer to it\n",
              {"Mine"}},
        Taken{"DottedLinesOnlyAtTheEnd",
              kHead + "\n... not this\nmore text\n\n... but this\n",
              {"but this"}},
        Taken{"Flowed",
              kHead + "Content-Type: text/plain; format=flowed; delsp=no\n\nHi\n-- \n"
                      "A long tagline that the \nmailer wrapped.\n  Stuffed.\n",
              {"A long tagline that the mailer wrapped.", " Stuffed."}},
        Taken{"FlowedDelsp",
              kHead + "Content-Type: text/plain; format=flowed; delsp=yes\n\nHi\n-- \n"
                      "Joined wi \nthout a space.\n",
              {"Joined without a space."}},
        Taken{"MboxFromLineAndCommentsInFields",
              "From a@example.org Fri Dec 25 10:00:00 2026\n" + kHead +
                  "Content-Type: text/plain (plain text); charset=\"latin1\" (Western)\n\n"
                  "x\n-- \n\xBD\n",
              {"\xC2\xBD"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row pairs a message with a piece of the reason for refusing it. The piece must not be empty,
// as an empty string is found in any reason and the row would then check only that the message is
// refused.
struct Refused {
  const char* name;
  std::string message;
  std::string reason;  // the reason holds it
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

// A fixture of its own because a parameterized fixture has one parameter type, and these rows
// carry a reason in place of lines.
class MailRefusals : public ::testing::TestWithParam<Refused> {};

TEST_P(MailRefusals, SayWhyAndGiveNothing) {
  Found<Lines> got = mail_tagline(GetParam().message);
  // Must stop the test, not just note the error: after a success there is no failure for the next
  // line to read.
  ASSERT_FALSE(got.ok()) << "took " << got.value.size() << " lines";
  EXPECT_NE(got.failure->reason.find(GetParam().reason), std::string::npos) << got.failure->reason;
}

// Lines count from 1 over the whole message. In TwoPartsTwoSignatures the head takes 1 to 6, the
// first "--b1" is 7, "One" is 11 and "Two" is 16. The long messages are built from the limit
// constants but the reasons spell the numbers out, so a changed limit needs both looked at.
// LongBase64Line must pass the limit once decoded: 65536 / 3 * 4 + 8 is 87388 letters, which
// decode to 65541 bytes. SignatureTooLong is refused with its letters just at the limit, where
// LongTextLine has one byte more.
INSTANTIATE_TEST_SUITE_P(
    Messages, MailRefusals,
    ::testing::Values(
        Refused{"NoSignature", kHead + "\nJust text.\n", "no tagline: no signature"},
        Refused{"EmptySignature", kHead + "\nText.\n-- \n\n", "no tagline: no signature"},
        Refused{"OnlyQuotedSignature", kHead + "\nText.\n> -- \n> Theirs\n", "no tagline"},
        Refused{"NoPlainPart", kHead + "Content-Type: text/html\n\n<p>-- </p>\n-- \nx\n",
                "no tagline: the message has no text/plain part"},
        // A digest's parts are messages unless they say otherwise: not read.
        Refused{"DigestOfMessages",
                kHead + "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: c\n\n"
                        "Hi\n-- \nTheirs\n--d--\n",
                "no tagline: the message has no text/plain part"},
        Refused{"TwoPartsTwoSignatures",
                kMultipartHead + "--b1\n\nHi\n-- \nOne\n--b1\n\nHi\n-- \nTwo\n--b1--\n",
                "two taglines to choose from, at lines 11 and 16 in two text parts"},
        Refused{"SignatureAndOtherDottedLines", kHead + "\nHi\n-- \nJoe\n... Dots\n",
                "two taglines to choose from, the signature at line 6 and the \"... \" lines at "
                "line 7"},
        Refused{"TwoSeparators", kHead + "\nHi\n-- \nJoe\n-- \nList footer\n",
                "two signature separators in one text part, at lines 5 and 7"},
        Refused{"UnknownCharset", kHead + "Content-Type: text/plain; charset=koi8-r\n\nx\n-- \ny\n",
                "line 1: a text part in charset \"koi8-r\", which is not read"},
        Refused{"UnknownCharsetNamedEscaped",
                kHead + "Content-Type: text/plain; charset=\"x\x1b[2J\"\n\nx\n-- \ny\n",
                "charset \"x\\x1B[2J\""},
        Refused{"UnknownTransferEncoding",
                kHead + "Content-Transfer-Encoding: x-uuencode\n\nbegin\n",
                "line 1: a text part in transfer encoding \"x-uuencode\""},
        Refused{"NotUtf8InTheSignature",
                kHead + "Content-Type: text/plain; charset=utf-8\n\nx\n-- \nok\nCaf\xE9\n",
                "line 8: the tagline holds bytes that are no characters of \"utf-8\""},
        Refused{"SignatureTooLong",
                kHead + "\nx\n-- \n" + std::string(kMailTaglineLimit, 'a') + "\n",
                "line 6: the tagline runs over 16384 bytes"},
        Refused{"LongTextLine",
                kHead + "\nx\n" + std::string(kMailLineLimit + 1, 'a') + "\n-- \ny\n",
                "line 5: a line of a text part runs over 65536 bytes"},
        Refused{"LongBase64Line",
                kHead + "Content-Transfer-Encoding: base64\n\n" +
                    std::string(kMailLineLimit / 3 * 4 + 8, 'Q') + "\n",
                "line 5: a line of a text part runs over 65536 bytes"},
        Refused{"LongField",
                kHead + "Content-Type: text/plain;\n" + std::string(kMailFieldLimit, ' ') + "x\n\n",
                "line 4: the Content-Type field runs over 4096 bytes"},
        Refused{"NestedTooDeep",
                [] {
                  // Starts from the open header, so the first Content-Type added below belongs to
                  // the message itself.
                  std::string message = kHead;
                  // The "<=" makes one multipart more than the limit: with 32, depths 0 to 32 are
                  // 33 of them. Each turn ends a header and opens a part, and the field of the
                  // next turn falls into the header of that part, which is what nests them.
                  for (std::size_t depth = 0; depth <= kMailNestingLimit; ++depth)
                    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(depth) +
                               "\n\n--b" + std::to_string(depth) + "\n";
                  // The first "\n" ends the header of the innermost part, which is plain text with
                  // a signature, so the depth is what remains to refuse.
                  return message + "\nx\n-- \ny\n";
                }(),
                "multiparts nested more than 32 deep"}),
    [](const auto& info) { return std::string(info.param.name); });

// Charset labels as a web browser reads them: the Encoding Standard's
// labels of each encoding, in any case, blanks around them left out.
TEST(MailCharsets, AreReadUnderEveryLabelOfTheirEncoding) {
  // The labels of one row name the same encoding, so the same bytes must come out as the same
  // UTF-8 under each.
  struct Case {
    std::vector<const char*> labels;
    std::string bytes;
    std::string utf8;
  };
  // The bytes are picked to tell the encodings apart. \x92 comes out as a curly apostrophe, so
  // even "us-ascii" and "iso-8859-1" are read as Windows-1252. \xBD becomes \xC5\x93 in the last
  // row, but \xC2\xBD under "latin1" in the MboxFromLineAndCommentsInFields case.
  const Case cases[] = {
      {{"iso-8859-1",      "ISO-8859-1",   "latin1",   "l1",
        "us-ascii",        "US-ASCII",     "us",       "ascii",
        "ANSI_X3.4-1968",  "cp819",        "IBM819",   "csisolatin1",
        "iso-ir-100",      "iso8859-1",    "iso88591", "iso_8859-1",
        "iso_8859-1:1987", "windows-1252", "cp1252",   "x-cp1252",
        " latin1 ",        "csASCII",      "iso646-us"},
       "Don\x92t \xE9",
       "Don\xE2\x80\x99t \xC3\xA9"},
      {{"utf-8", "UTF8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"},
       "Caf\xC3\xA9",
       "Caf\xC3\xA9"},
      {{"iso-8859-15", "ISO8859-15", "iso885915", "iso_8859-15", "l9", "csisolatin9"},
       "\xA4 \xBD",
       "\xE2\x82\xAC \xC5\x93"},
  };
  for (const Case& c : cases) {
    for (const char* label : c.labels) {
      // Names the label in a failure, as the loops share one test and the assertion alone would
      // not tell which label broke.
      SCOPED_TRACE(label);
      // The label goes in quotes because some hold characters a bare parameter value may not, such
      // as the colon of "iso_8859-1:1987" or the blanks of " latin1 ".
      Found<Lines> got = mail_tagline(kHead + "Content-Type: text/plain; charset=\"" + label +
                                      "\"\n\nx\n-- \n" + c.bytes + "\n");
      // Leaves the whole test on failure, so labels after the first one refused are not tried in
      // that run.
      ASSERT_TRUE(got.ok()) << got.failure->reason;
      EXPECT_EQ(got.value, Lines{c.utf8});
    }
  }
  // Names that are no label of these: refused, not guessed.
  for (const char* label : {"latin-1", "latin9", "koi8-r", "utf-16", "iso-8859-2"}) {
    SCOPED_TRACE(label);
    // The text is ASCII and has a signature, so the charset name is what is left to refuse.
    EXPECT_FALSE(
        mail_tagline(kHead + "Content-Type: text/plain; charset=" + label + "\n\nx\n-- \ny\n")
            .ok());
  }
}

// Each line taken is numbered as a line of the message, past the header,
// the separator, address lines, a soft line break and flowed lines.
TEST(MailReader, NumbersEachLineTakenAsALineOfTheMessage) {
  struct Case {
    const char* name;
    std::string message;
    // One number for each line taken, counted from 1 at the first header line.
    std::vector<std::uint64_t> numbers;
  };
  const Case cases[] = {
      {"plain", kHead + "\nHi\n-- \nJoe <joe@example.org>\n\nOne\nTwo\n", {8, 9}},
      {"quoted printable",
       kHead + "Content-Transfer-Encoding: quoted-printable\n\nHi\n-- \nOn=\ne\nTwo\n",
       {7, 9}},
      {"flowed",
       kHead + "Content-Type: text/plain; format=flowed\n\nHi\n-- \nA \nflowed\nTwo\n",
       {7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailReader reader;
    reader.feed(c.message);
    Found<Lines> got = reader.finish();
    ASSERT_TRUE(got.ok()) << got.failure->reason;
    EXPECT_EQ(reader.line_numbers(), c.numbers);
    // The cases hold no expected lines, so this is what ties the numbers to the lines found: one
    // for each.
    EXPECT_EQ(reader.line_numbers().size(), got.value.size());
  }
}

// A part's text, however long, is not held: only its last signature is.
TEST(MailReader, ReadsAManyMegabyteMessageAPieceAtATime) {
  MailReader reader;
  reader.feed(kHead + "Content-Type: text/plain\n\n");
  const std::string block(1024 * 1024, 'x');
  for (int i = 0; i < 32; ++i) {
    reader.feed(block);
    reader.feed("\n");
  }
  reader.feed("-- \nAt the end.\n");
  Found<Lines> got = reader.finish();
  ASSERT_FALSE(got.ok());  // a line of a text part over the limit
  EXPECT_NE(got.failure->reason.find("line 5:"), std::string::npos) << got.failure->reason;

  // The counterpart: a line far longer still must not be refused where the part is not read, and
  // the plain part after it must still be found.
  MailReader html;
  html.feed(kHead +
            "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n");
  for (int i = 0; i < 32; ++i) html.feed(block);  // one line of 32 MB, in a part not read
  // The leading "\n" ends the long line, since a boundary counts only at the start of a line. The
  // empty line after "--b" leaves the new part without fields, and such a part is read as plain
  // text.
  html.feed("\n--b\n\nText\n-- \nAt the end.\n--b--\n");
  got = html.finish();
  ASSERT_TRUE(got.ok()) << got.failure->reason;
  EXPECT_EQ(got.value, Lines{"At the end."});
}

}  // namespace
}  // namespace quipset::mail
