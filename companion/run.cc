#include "companion/run.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "companion/byte_source.h"
#include "companion/check.h"
#include "companion/extract.h"
#include "companion/fortune_import.h"
#include "companion/grep.h"
#include "companion/import.h"
#include "companion/pick.h"
#include "companion/reader.h"
#include "companion/shot.h"
#include "companion/usage.h"
#include "companion/verify.h"
#include "console/printable_name.h"
#include "console/text_memory.h"
#include "console/version.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

constexpr int kSound = 0, kDamaged = 1, kTrouble = 2;

struct Context {
  std::ostream& out;
  std::ostream& err;
  console::FileSystem& files;
  bool out_is_terminal;
  bool raw;
};

int usage(Context& cx, std::string_view problem) {
  cx.err << "quipset: " << problem << "\n" << tool_usage();
  return kTrouble;
}

// File names and arguments stand in messages through printable_name: any
// byte may be in them, and the terminal must not obey one.
int fail(Context& cx, const std::string& path, const std::string& reason, int code) {
  cx.err << "quipset: " << console::printable_name(path) << ": " << reason << "\n";
  return code;
}

// Opens a Quipset file for random access, or says why it cannot.
std::unique_ptr<FileBytes> open_bytes(Context& cx, const std::string& path) {
  console::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(cx.files, path);
  if (!bytes.ok()) fail(cx, path, error_text(bytes.error), kTrouble);
  return std::move(bytes.value);
}

// One line of code page 437 text for a reader: as UTF-8 glyphs, so no byte
// of a file can drive the terminal, unless --raw asks for the bytes.
void text_line(Context& cx, std::string_view cp437) {
  if (cx.raw) {
    cx.out << cp437;
  } else {
    std::string glyphs;
    text::append_cp437_to_utf8(glyphs, cp437);
    cx.out << glyphs;
  }
  cx.out << '\n';
}

// A whole source: its bytes as they are for a file or a pipe, its lines as
// glyphs for a terminal, each line end one newline.
void source_text(Context& cx, std::string_view source) {
  if (cx.raw || !cx.out_is_terminal) {
    cx.out << source;
    return;
  }
  while (!source.empty()) {
    std::size_t end = source.find_first_of("\r\n");
    text_line(cx, source.substr(0, end));
    if (end == std::string_view::npos) break;
    bool crlf = source[end] == '\r' && end + 1 < source.size() && source[end + 1] == '\n';
    source.remove_prefix(end + (crlf ? 2 : 1));
  }
}

int verify_command(Context& cx, const std::vector<std::string>& paths) {
  if (paths.empty()) return usage(cx, "verify needs at least one file");
  int worst = kSound;
  for (const std::string& path : paths) {
    std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
    if (!bytes) {
      worst = kTrouble;
      continue;
    }
    Verdict verdict = verify(*bytes);
    const std::string name = console::printable_name(path);
    if (!verdict.quipset_file) {
      cx.out << name << ": not a Quipset file\n";
      worst = std::max(worst, verdict.exit_code());
      continue;
    }
    for (const Problem& problem : verdict.problems) {
      cx.out << name << ": " << describe(problem) << "\n";
    }
    if (verdict.read_error) {
      fail(cx, path, std::string("cannot read: ") + std::strerror(verdict.read_error), kTrouble);
    } else if (verdict.problems.empty()) {
      cx.out << name << ": sound, " << verdict.taglines
             << (verdict.taglines == 1 ? " tagline\n" : " taglines\n");
    } else {
      std::size_t n = verdict.problems.size();
      cx.out << name << ": damaged, " << n << (n == 1 ? " problem" : " problems");
      if (!verdict.records_checked) cx.out << " (the records were not checked)";
      cx.out << "\n";
    }
    worst = std::max(worst, verdict.exit_code());
  }
  return worst;
}

int list_command(Context& cx, const std::string& path) {
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  QuipsetReader reader(*bytes);
  if (!reader.open()) return fail(cx, path, reader.failure().reason, reader.failure().code);
  std::string record;
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    format::IndexEntry entry = reader.entry(n);
    if (!reader.record(n, entry, record)) {
      return fail(cx, path, reader.failure().reason, reader.failure().code);
    }
    std::vector<std::string_view> lines = displayed_lines(record);
    char columns[48];
    std::snprintf(columns, sizeof columns, "%5u %5u %3zu  ", static_cast<unsigned>(n),
                  static_cast<unsigned>(entry.record_length), lines.size());
    cx.out << columns;
    text_line(cx, lines.empty() ? std::string_view() : line_text(lines.front()));
  }
  return kSound;
}

int show_command(Context& cx, const std::string& path, const std::string& number_text) {
  std::uint32_t number = 0;
  auto [end, error] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  if (error != std::errc() || end != number_text.data() + number_text.size()) {
    const std::string shown = console::printable_name(number_text);
    return usage(cx, "show needs a tagline number, not \"" + shown + "\"");
  }
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  QuipsetReader reader(*bytes);
  if (!reader.open()) return fail(cx, path, reader.failure().reason, reader.failure().code);
  if (number >= reader.count()) {
    return fail(cx, path,
                "there is no tagline " + number_text + "; the file holds " +
                    std::to_string(reader.count()) + " (0 to " +
                    std::to_string(reader.count() - 1) + ")",
                kTrouble);
  }
  std::string record;
  if (!reader.record(number, reader.entry(number), record)) {
    return fail(cx, path, reader.failure().reason, reader.failure().code);
  }
  for (std::string_view line : displayed_lines(record)) text_line(cx, line);
  return kSound;
}

int extract_command(Context& cx, const std::vector<std::string>& words) {
  bool fortune = false, utf8 = false, operands = false;
  std::vector<std::string> paths;
  for (const std::string& word : words) {
    if (operands) {
      paths.push_back(word);
    } else if (word == "--") {
      operands = true;
    } else if (word == "--fortune") {
      fortune = true;
    } else if (word == "--utf8") {
      utf8 = true;
    } else if (word.starts_with("--")) {
      return usage(cx, "extract has no option \"" + console::printable_name(word) + "\"");
    } else {
      paths.push_back(word);
    }
  }
  if (fortune && utf8) return usage(cx, "extract takes --fortune or --utf8, not both");
  if (paths.size() != 1) return usage(cx, "extract needs exactly one file");
  const std::string& path = paths[0];
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  Extraction extraction = extract_source(*bytes);
  if (extraction.failure) {
    return fail(cx, path, extraction.failure->reason, extraction.failure->code);
  }
  if (fortune) {
    cx.out << fortune_text(extraction);
    return kSound;
  }
  std::vector<std::string> warnings = std::move(extraction.warnings);
  if (utf8) {
    Utf8Source text = utf8_source(extraction);
    cx.out << text.text;
    warnings.insert(warnings.end(), text.problems.begin(), text.problems.end());
  } else {
    source_text(cx, extraction.source);
  }
  for (const std::string& warning : warnings) {
    cx.err << "quipset: " << console::printable_name(path) << ": " << warning << "\n";
  }
  return warnings.empty() ? kSound : kDamaged;
}

int import_source(Context& cx, const std::string& path) {
  FileImport result = import_utf8_file(
      cx.files, path,
      [&](const Refusal& refusal) {
        cx.err << "quipset: " << console::printable_name(path) << ": " << describe(refusal) << "\n";
      },
      [&](std::string_view bytes) { source_text(cx, bytes); });
  if (result.error != 0) return fail(cx, path, error_text(result.error), kTrouble);
  if (result.changed) return fail(cx, path, "changed while it was read", kTrouble);
  return result.refusals != 0 ? kDamaged : kSound;
}

int import_fortune(Context& cx, const FortuneOptions& options,
                   const std::vector<std::string>& paths) {
  FortuneImporter importer(options);
  int unread = 0;
  for (const std::string& path : paths) {
    if (int error = importer.add_file(cx.files, path))
      unread = fail(cx, path, error_text(error), kTrouble);
  }
  if (unread != 0) {
    cx.err << "quipset: nothing imported: every file must be readable\n";
    return unread;
  }
  const FortuneImport& result = importer.result();
  // In the form compilers use (FILE:LINE: ...), so an editor can jump to each.
  for (const std::string& message : result.messages) cx.err << message << "\n";
  if (result.taglines == 0) {
    cx.err << "quipset: no entry to import; no source written\n";
    return kDamaged;
  }
  source_text(cx, result.source);
  return kSound;
}

int import_command(Context& cx, const std::vector<std::string>& words) {
  bool fortune = false, keep_long = false, author_given = false, operands = false;
  FortuneOptions options;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (operands) {
      paths.push_back(word);
    } else if (word == "--") {
      operands = true;
    } else if (word == "--fortune") {
      fortune = true;
    } else if (word == "--keep-long") {
      keep_long = true;
    } else if (word == "--author") {
      if (i + 1 == words.size()) return usage(cx, "--author needs a name");
      std::string why;
      options.author = fortune_author(words[++i], why);
      if (!why.empty()) return usage(cx, "--author: " + why);
      author_given = true;
    } else if (word.starts_with("--")) {
      return usage(cx, "import has no option \"" + console::printable_name(word) + "\"");
    } else {
      paths.push_back(word);
    }
  }
  options.keep_long = keep_long;
  if (!fortune) {
    if (keep_long || author_given) return usage(cx, "--author and --keep-long go with --fortune");
    if (paths.size() != 1) return usage(cx, "import needs exactly one file");
    return import_source(cx, paths[0]);
  }
  if (paths.empty()) return usage(cx, "import --fortune needs at least one file");
  return import_fortune(cx, options, paths);
}

int shot_command(Context& cx, const std::string& path) {
  ScreenDump dump = read_screen_dump(cx.files, path);
  if (dump.error != 0) return fail(cx, path, error_text(dump.error), kTrouble);
  if (dump.size != console::kScreenBytes) {
    return fail(
        cx, path,
        "expected a screen dump of 4000 bytes, found " + std::to_string(dump.size) + " bytes",
        kDamaged);
  }
  cx.out << screen_svg(dump.cells);
  return kSound;
}

bool takes_own_options(const std::string& command) {
  return command == "pick" || command == "grep";
}

// extract and import read their options from the words they are given, so
// a "--" after them goes to them too: what follows it is a file name.
bool reads_options(const std::string& command) {
  return command == "extract" || command == "import";
}

// `quipset help [COMMAND]`, and --help after a command.
int help_command(Context& cx, const std::vector<std::string>& names) {
  if (names.empty()) {
    cx.out << tool_usage();
    return kSound;
  }
  if (names.size() > 1) return usage(cx, "help takes one command");
  const CommandUsage* command = find_command_usage(names[0]);
  if (!command) {
    return usage(cx, "unknown command \"" + console::printable_name(names[0]) + "\"");
  }
  cx.out << command_usage(*command);
  return kSound;
}

int dispatch(Context& cx, const std::vector<std::string>& words) {
  if (words.empty()) return usage(cx, "no command given");
  const std::string& command = words[0];
  std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "help") return help_command(cx, rest);
  if (command == "verify") return verify_command(cx, rest);
  if (command == "pick") return run_pick(rest, cx.out, cx.err, cx.files);
  if (command == "grep") return run_grep(rest, cx.out, cx.err, cx.files);
  if (command == "check") {
    if (rest.empty()) return usage(cx, "check needs at least one source");
    return run_check(rest, cx.out, cx.err, cx.files);
  }
  auto one = [&](int (*run)(Context&, const std::string&)) {
    if (rest.size() != 1) return usage(cx, command + " needs exactly one file");
    return run(cx, rest[0]);
  };
  if (command == "list") return one(list_command);
  if (command == "extract") return extract_command(cx, rest);
  if (command == "import") return import_command(cx, rest);
  if (command == "shot") return one(shot_command);
  if (command == "show") {
    if (rest.size() != 2) return usage(cx, "show needs a file and a tagline number");
    return show_command(cx, rest[0], rest[1]);
  }
  return usage(cx, "unknown command \"" + console::printable_name(command) + "\"");
}

int run_words(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              console::FileSystem& files, bool out_is_terminal) {
  Context cx{out, err, files, out_is_terminal, false};
  std::vector<std::string> words;
  bool options_done = false;
  bool operands_only = false;  // after a "--" that pick or grep reads
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // pick and grep read their own options, and operands that may start
    // with a '-' (after their "--", "-h" and "--help" too).
    if (!words.empty() && takes_own_options(words[0]) &&
        (operands_only || (arg != "--help" && arg != "-h"))) {
      if (arg == "--") operands_only = true;
      words.push_back(arg);
    } else if (!options_done && (arg == "--fortune" || arg == "--utf8" || arg == "--keep-long")) {
      words.push_back(arg);  // the command's own options go to it with its words
    } else if (!options_done && arg == "--author") {
      words.push_back(arg);
      if (i + 1 < args.size()) words.push_back(args[++i]);
    } else if (!options_done && arg == "--") {
      options_done = true;
      if (!words.empty() && reads_options(words[0])) words.push_back(arg);
    } else if (!options_done && arg == "--raw") {
      cx.raw = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      // After a command, that command's usage; otherwise the tool's.
      if (!words.empty() && find_command_usage(words[0])) return help_command(cx, {words[0]});
      out << tool_usage();
      return kSound;
    } else if (!options_done && arg == "--version") {
      out << console::version_line("quipset");
      return kSound;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage(cx, "unknown option \"" + console::printable_name(arg) + "\"");
    } else {
      words.push_back(arg);
    }
  }
  return dispatch(cx, words);
}

}  // namespace

int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                console::FileSystem& files, bool out_is_terminal) {
  int code = kSound;
  try {
    code = run_words(args, out, err, files, out_is_terminal);
  } catch (const std::bad_alloc&) {
    code = report_memory_exhausted(err);
  }
  out.flush();
  if (!out) {
    err << "quipset: cannot write to standard output\n";
    return kTrouble;
  }
  return code;
}

int report_memory_exhausted(std::ostream& err) {
  err << "quipset: out of memory\n";
  err.flush();
  return kTrouble;
}

}  // namespace quipset::companion
