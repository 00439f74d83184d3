/*
 * Keeps the table that ties each command's name to its usage text, its options and its run
 * function, finds rows in it and builds both usage texts from it. The option arrays stand above
 * the table because its rows refer to them; --author and --from bring along a function that gives
 * the value or a failure naming the option. The table lives as long as the program, so callers may
 * keep the row pointers and spans handed out here. The rest serves a run: it copies the
 * environment and gives CommandContext its usage errors and lines of text.
 */
#include "companion/commands.h"

#include <algorithm>
#include <cstdlib>

#include "companion/check.h"
#include "companion/edit.h"
#include "companion/extract.h"
#include "companion/fortune.h"
#include "companion/git_merge.h"
#include "companion/git_textconv.h"
#include "companion/grep.h"
#include "companion/import.h"
#include "companion/keep.h"
#include "companion/list.h"
#include "companion/pick.h"
#include "companion/report.h"
#include "companion/shot.h"
#include "companion/show.h"
#include "companion/verify.h"
#include "text/code_pages.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// The author line of --author NAME, in code page 437, or why it cannot be one.
Outcome<std::string> author_line(std::string_view name) {
  // fortune_author() decides what passes; only the reason of a failure changes here, so that the
  // message says which option the name came with. A name that passes goes on as fortune_author()
  // gave it.
  Outcome<std::string> author = fortune_author(name);
  if (!author.ok()) author.failure->reason = "--author: " + author.failure->reason;
  return author;
}

// --from ENCODING: one of the encodings a text may be read in.
Outcome<std::string> encoding_name(std::string_view name) {
  // The name is handed on as typed and not as the encoding it stands for, so a command that needs
  // the encoding has to look the name up again.
  if (text::encoding_named(name)) return std::string(name);
  // The names come from text::kEncodingNames, so the message follows that list. Only the first
  // goes without a separator in front: a list of a, b and c reads "a, b, c".
  std::string known;
  for (std::string_view one : text::kEncodingNames)
    known += (known.empty() ? "" : ", ") + std::string(one);
  return Failure{kTrouble, "--from takes " + known + ", not " + quoted_word(name)};
}

// Options that several commands take are written once: -o for extract, import and merge, --author
// for import, add, merge and merge-driver, --from for import and add. A change to one of these
// three changes it in each of those commands.
constexpr OptionSpec kOutputOption = text_option("-o", "a file");
// author_line() goes with the option, so a name is judged alike in the four commands that take it.
constexpr OptionSpec kAuthorOption = text_option("--author", "a name", author_line);
constexpr OptionSpec kFromOption = text_option("--from", "an encoding", encoding_name);
// These arrays are what the rows' spans point into, so they have to last as long as the table. An
// option added to one must also stand in that command's synopsis as a whole word and must not be
// one of kToolOptions; commands_test.cc checks both.
constexpr OptionSpec kExtractOptions[] = {flag_option("--fortune"), flag_option("--utf8"),
                                          kOutputOption};
constexpr OptionSpec kImportOptions[] = {flag_option("--fortune"),
                                         flag_option("--lines"),
                                         kAuthorOption,
                                         flag_option("--keep-long"),
                                         kFromOption,
                                         kOutputOption};
constexpr OptionSpec kPickOptions[] = {flag_option("--no-author"),   number_option("--max-lines"),
                                       number_option("--max-chars"), number_option("--min-chars"),
                                       flag_option("--equal"),       flag_option("--list"),
                                       flag_option("--daily")};
constexpr OptionSpec kGrepOptions[] = {flag_option("-i"), flag_option("-v"), flag_option("-c"),
                                       flag_option("-l"), flag_option("-w"), flag_option("-x")};
constexpr OptionSpec kAddOptions[] = {flag_option("--force"), flag_option("--from-mail"),
                                      kFromOption, flag_option("--dry-run"), kAuthorOption};
constexpr OptionSpec kMergeDriverOptions[] = {kAuthorOption};
constexpr OptionSpec kMergeOptions[] = {kOutputOption, kAuthorOption};

// One row a command, in the order the tool's usage lists them. A new
// command is a new row here; `quipset help NAME` then shows it too.
const Command kCommands[] = {
    {"verify",
     "FILE.TAG...",
     "check the header, the index and every record of each file",
     "One line per problem, then one verdict a file. Exit 0 when every file is\n"
     "sound, 1 when one is damaged, 2 when one cannot be read.\n",
     {},
     verify_command},
    {"list",
     "FILE.TAG",
     "one line per tagline: number, record length, lines, first line",
     "Taglines are numbered from 0, as dawnlit counts them.\n",
     {},
     list_command},
    {"show",
     "FILE.TAG N",
     "the lines of tagline N (counted from 0), as dawnlit shows them",
     "",
     {},
     show_command},
    {"extract", "[--utf8|--fortune] [-o FILE] FILE.TAG",
     "the tagline source that converts back to FILE.TAG",
     "Written as raw code page 437 bytes when the output is not a terminal.\n"
     "--utf8: the source as UTF-8 text, each byte its glyph, LF line ends, for\n"
     "  an editor; import turns it back. Exit 1 when a byte would not come back.\n"
     "--fortune: the taglines as a fortune file for strfile and fortune (UTF-8,\n"
     "  a \"%\" line after each, the author as a last \"-- NAME\" line unless NONE).\n"
     "-o FILE: written beside FILE, which it replaces only once complete.\n",
     kExtractOptions, extract_command},
    {"import",
     "[--fortune|--lines [--author NAME] [--keep-long]] [--from ENCODING] [-o FILE] FILE...",
     "a tagline source written in UTF-8, in code page 437",
     "Characters code page 437 lacks are refused with their line and column.\n"
     "--from ENCODING: the files' encoding: utf-8, cp437, windows-1252,\n"
     "  iso-8859-1 or iso-8859-15. Without it, bytes that are not UTF-8 are read\n"
     "  as code page 437 when they look like its letters and box drawing, else\n"
     "  as Windows-1252, said once a file.\n"
     "--fortune: fortune files (entries between \"%\" lines) as one tagline source\n"
     "  that quillex converts: overstrikes resolved, tabs expanded, long lines\n"
     "  wrapped; entries of 9 or more lines (unless --keep-long) and entries with\n"
     "  characters code page 437 lacks left out, each named on standard error.\n"
     "--lines: tagline files, a tagline a line (a leading \"... \" or \".. \"\n"
     "  taken off, blank lines skipped), laid out and wrapped as --fortune does.\n"
     "--author NAME: the source's author line (default NONE, no signature).\n"
     "-o FILE: written beside FILE, which it replaces only once complete: a\n"
     "  failed import leaves FILE as it was. FILE cannot be an input.\n",
     kImportOptions, import_command},
    {"shot",
     "DUMP",
     "a 4000-byte screen dump (QUIPSET_SCREEN_DUMP) as an SVG picture",
     "",
     {},
     shot_command},
    {"check",
     "SOURCE...",
     "every problem of each tagline source, as quillex reads it",
     "One line a problem, FILE:LINE:COLUMN: error|warning: TEXT, then a summary a\n"
     "file. An error is what makes quillex refuse the source. Exit 0 clean, 1\n"
     "warnings only, 2 errors or a source that cannot be read.\n",
     {},
     check_command},
    {"pick",
     "[--no-author] [--max-lines N] [--max-chars N] [--min-chars N] [--equal] [--list] "
     "[--daily] [FILE.TAG...] [c|r]",
     "one tagline as UTF-8 text, for a signature or a greeting",
     "r (the default) draws at random from the system's random source; c takes\n"
     "the next of the cycle dawnlit FILE c walks, through the same pointer file,\n"
     "under a lock on FILE.TAG. Only taglines of at most N lines (default 8),\n"
     "and with --max-chars/--min-chars of at most/at least N characters (of its\n"
     "lines, the line ends and the author left out).\n"
     "--no-author leaves out the closing \"-- AUTHOR\" line. Exit 0 with a\n"
     "tagline, 1 when none fits, 2 for a file that cannot be read or is damaged.\n"
     "Several files (r only): a collection is drawn in proportion to its number\n"
     "of taglines (--equal: each as likely), then a tagline of it; --list prints\n"
     "each one's share instead, as fortune -f does. With no file: the collections\n"
     "$QUIPSET_COLLECTION names (files or directories, separated by ':'), else\n"
     "the *.TAG in ${XDG_DATA_HOME:-~/.local/share}/quipset/. A last word of one\n"
     "character is the method: name a file so called ./x.\n"
     "--daily: the tagline of the day, the same at every pick on one local date\n"
     "($QUIPSET_DATE=YYYY-MM-DD sets another), drawn from the date and what the\n"
     "collections hold: each that fits is as likely, none two days running.\n",
     kPickOptions, pick_command},
    {"grep", "[-i] [-v] [-c] [-l] [-w] [-x] PATTERN FILE.TAG...",
     "the taglines matching an extended regular expression",
     "Each as FILE:N: (N counted from 0) and then its lines; the pattern is an\n"
     "extended regular expression matched as grep -E matches each line in a\n"
     "UTF-8 locale, and a tagline matches when one of its lines does.\n"
     "-i ignores case; -w matches whole words only, -x whole lines only;\n"
     "-v takes the taglines that do not match; -c writes how many are taken\n"
     "(COUNT, or FILE:COUNT for several files), -l the FILE of each file with\n"
     "one. Flags may stand together (-ic). Exit 0 when a tagline was taken, 1\n"
     "when none was, 2 on errors.\n",
     kGrepOptions, grep_command},
    {"add",
     "[--force] [--from ENCODING|--from-mail] [--dry-run] [--author NAME] FILE.TAG [TEXT...]",
     "append a tagline, from the words given or standard input",
     "The words given, joined by blanks, or standard input (its lines kept, at\n"
     "most 262144 bytes), read as import reads a file (--from ENCODING names the\n"
     "encoding) and laid out as import --fortune lays out an entry: long lines\n"
     "wrapped, tabs expanded. A tagline with the same words as one in the\n"
     "collection (case, blanks and punctuation aside) is refused with its number\n"
     "unless --force.\n"
     "The author, the pointer file and every other tagline stay as they were.\n"
     "Words that start with '-' follow \"--\". With --from-mail standard input is\n"
     "one mail message, and its tagline is the text after the signature line\n"
     "\"-- \" or the \"... \" lines that end its body; none or two is said, and\n"
     "nothing is added. Prints the tagline's number and the tagline as stored, as\n"
     "pick prints it; with --dry-run only that, and nothing is stored.\n"
     "A FILE.TAG not there yet is made, its author NONE or --author NAME.\n"
     "Through a symbolic link the file it points to changes; the link stays.\n",
     kAddOptions, add_command},
    {"remove",
     "FILE.TAG N...",
     "remove taglines by number (counted from 0)",
     "The pointer file moves so that the cycle continues at the tagline that\n"
     "would have come next; the new numbers are said.\n",
     {},
     remove_command},
    {"merge", "[--author NAME] -o OUT.TAG IN.TAG...",
     "one collection from several, duplicates dropped",
     "A tagline with the same words as one before it is dropped; one whose text\n"
     "differs from the one kept is named on standard error with its file and\n"
     "number, an exact copy only counted. The author is the first file's\n"
     "unless --author NAME (NONE for no signature). Written over one of the\n"
     "files, that one's pointer file moves as remove moves it.\n",
     kMergeOptions, merge_command},
    {"dedupe",
     "FILE.TAG",
     "drop the taglines whose words came before",
     "The first of each is kept; each dropped one is named on standard error.\n"
     "The pointer file moves as remove moves it.\n",
     {},
     dedupe_command},
    {"edit",
     "FILE.TAG",
     "edit the collection as UTF-8 text in $VISUAL, else $EDITOR, else vi",
     "The text is extract --utf8's, in a private file in $TMPDIR (else /tmp).\n"
     "When the editor ends it is checked as check checks a source, its lines\n"
     "named; on an error you are asked to edit again or quit. A clean text is\n"
     "converted as import converts UTF-8 and replaces the collection under its\n"
     "lock; taglines left alone keep their bytes, and the cycle goes on at the\n"
     "tagline that would have come next. Until then your text stays on disk,\n"
     "and where is said. Standard input must be a terminal.\n",
     {},
     edit_command},
    {"textconv",
     "FILE.TAG",
     "the taglines as text for git's diffs (diff.quipset.textconv)",
     "The banner's lines, the author, then each tagline after a line\n"
     "\"----- tagline N\" (N counted from 0), its lines as dawnlit shows them, in\n"
     "UTF-8. A file that is no sound collection is one line saying so.\n",
     {},
     textconv_command},
    {"merge-driver", "[--author NAME] BASE OURS THEIRS [NAME]",
     "git's three-way merge of a collection (merge.quipset.driver)",
     "Writes the merge in OURS's place: ours' taglines in their order, those\n"
     "theirs removed and ours left as they were taken out, then theirs' new ones\n"
     "in their order; a tagline both sides added comes once (the same words, as\n"
     "add finds a duplicate). The author and the banner as the side that changed\n"
     "them. Exit 1 when both sides changed the author, each their way, 2 when an\n"
     "input is no sound collection or the merge would hold more than 65535\n"
     "taglines: OURS is then left as it was. An empty BASE has no tagline in\n"
     "common. NAME (git's %P) names the collection in messages; --author NAME\n"
     "gives the merge that author whatever the sides did.\n",
     kMergeDriverOptions, merge_driver_command},
};

constexpr std::string_view kToolOptions[] = {"--raw", "--help", "--version"};

// Both usage texts open with this, so --raw is shown in front of COMMAND as well as of a command's
// own name. It ends in a blank, which both callers rely on when they append the next word.
constexpr std::string_view kUsageStart = "Usage: quipset [--raw] ";
// Counts from the start of the synopsis and includes the blank that parts it from the summary, but
// not the two blanks that indent a row. The longest synopsis that shares its line therefore has 19
// characters, and a summary starts after 22.
constexpr std::size_t kSynopsisWidth = 20;

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  // Names are compared whole, so a beginning such as "lis" finds nothing. The search stops at the
  // first match: a second row with the same name would never be reached by it.
  auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                            [&](const Command& command) { return command.name == name; });
  return found == std::end(kCommands) ? nullptr : found;
}

std::span<const std::string_view> tool_options() { return kToolOptions; }

// Goes through the table in its order, gives each command one or two lines and adds the closing
// notes. commands_test.cc compares the whole result letter for letter, so a new row or a changed
// summary means a change there too.
std::string tool_usage() {
  std::string text = std::string(kUsageStart) + "COMMAND ARGUMENTS\n";
  for (const Command& command : kCommands) {
    std::string synopsis = std::string(command.name) + " " + std::string(command.arguments);
    // A synopsis too long for its column gets a line of its own.
    if (synopsis.size() >= kSynopsisWidth) {
      // "remove FILE.TAG N..." has exactly 20 characters and comes here, as no blank would be left
      // before its summary. Clearing the synopsis makes the padding below fill the whole column on
      // the summary's line.
      text += "  " + synopsis + "\n";
      synopsis.clear();
    }
    // At most 19 characters get this far, so the larger of the two is the full 20 and nothing is
    // cut off. "verify FILE.TAG..." has 18 and gets two blanks; a cleared synopsis becomes 20
    // blanks.
    synopsis.resize(std::max(synopsis.size() + 1, kSynopsisWidth), ' ');
    text += "  " + synopsis + std::string(command.summary) + "\n";
  }
  text +=
      "Text for a terminal is turned from code page 437 into UTF-8; --raw writes\n"
      "the bytes as they are. extract and import write bytes as they are when their\n"
      "output is not a terminal.\n"
      "quipset help COMMAND (or quipset COMMAND --help) shows one command's usage;\n"
      "quipset --version shows the version.\n";
  return text;
}

// The details bring their own last line end, so none is added after them, and a row without
// details, such as show, ends with its summary. Details written without that line end would leave
// the usage's last line open.
std::string command_usage(const Command& command) {
  return std::string(kUsageStart) + std::string(command.name) + " " +
         std::string(command.arguments) + "\n" + std::string(command.summary) + "\n" +
         std::string(command.details);
}

Environment environment_of_process() {
  auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // Unset gives none, while a variable set to nothing gives an empty string: the two stay apart,
    // and what an empty value means is left to the code that reads it.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  // The values go by position into Environment's fields: collection, data_home, home, date. All
  // four have one type, so a changed order there or here would still compile and put, say, $HOME
  // in data_home's place.
  return {variable("QUIPSET_COLLECTION"), variable("XDG_DATA_HOME"), variable("HOME"),
          variable("QUIPSET_DATE")};
}

ExitCode CommandContext::usage_error(std::string_view problem) {
  // command is a null pointer until one is set in the context; a problem found before that is told
  // with an empty name instead of reading through the pointer.
  return report.usage(command ? command->name : std::string_view(), problem);
}

// Only raw decides here, not out_is_terminal: a pipe gets UTF-8 too unless --raw is given.
// CommandOutput::source() differs, as there a pipe is enough for the bytes to go out as they are.
void CommandContext::text_line(std::string_view cp437) {
  if (raw) {
    out << cp437;
  } else {
    std::string glyphs;
    // One byte may become several: C4, a horizontal box line in code page 437, is the three bytes
    // E2 94 80 in UTF-8.
    text::append_cp437_to_utf8(glyphs, cp437);
    out << glyphs;
  }
  // Written after the conversion and not passed through it, so that it stays a line end, with
  // --raw as well as without.
  out << '\n';
}

}  // namespace quipset::companion
