#include "companion/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>

#include "collection/source_reader.h"
#include "collection/source_rules.h"
#include "companion/byte_source.h"
#include "companion/report.h"
#include "console/cp437.h"
#include "console/file_names.h"
#include "console/printable_name.h"
#include "console/utf8.h"
#include "format/layout.h"

namespace quipset::companion {
namespace {

// The taglines dawnlit can show: a ninth line makes it refuse the tagline.

bool is_control(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

constexpr std::uint8_t kBel = 0x07;

// Whether any byte of the line is other than printable ASCII. Most lines
// are all printable; they are looked at eight bytes at a time.
inline bool has_unusual_byte(std::string_view line) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = kOnes * 0x80;
  // The high bit of each byte at or above 0x80, below 0x20 or equal to
  // 0x7F, and maybe of bytes after such a byte: exact for "any byte".
  auto marks = [](std::uint64_t w) {
    const std::uint64_t below_blank = (w - kOnes * 0x20) & ~w;
    const std::uint64_t x = w ^ (kOnes * 0x7F);
    const std::uint64_t del = (x - kOnes) & ~x;
    return (w | below_blank | del) & kHighs;
  };
  const char* data = line.data();
  const std::size_t size = line.size();
  std::uint64_t found = 0, word;
  if (size < sizeof word) {
    for (std::size_t i = 0; i < size; ++i)
      found |= static_cast<unsigned char>(data[i] - 0x20) >= 0x5F;
    return found != 0;
  }
  for (std::size_t i = 0; i + sizeof word <= size; i += sizeof word) {
    std::memcpy(&word, data + i, sizeof word);
    found |= marks(word);
  }
  // The last eight bytes, some of them again.
  std::memcpy(&word, data + size - sizeof word, sizeof word);
  return (found | marks(word)) != 0;
}

std::string hex_bytes(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", c);
    text += part;
  }
  return text;
}

std::string control_name(std::uint8_t c) {
  if (c == '\t') return "a tab";
  char text[40];
  std::snprintf(text, sizeof text, "the control byte 0x%02X", c);
  return text;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class SourceChecker {
 public:
  explicit SourceChecker(const std::function<void(const SourceFinding&)>& report)
      : report_(report) {}

  SourceCheck result;

  void error(std::size_t column, std::string text) {
    result.errors += 1;
    report_({line_, column, true, std::move(text)});
  }
  void warning(std::size_t column, std::string text) {
    result.warnings += 1;
    report_({line_, column, false, std::move(text)});
  }

  void author(std::string_view line, std::uint64_t length) {
    line_ = 1;
    if (line == collection::kSeparator) {
      error(1,
            "the author line is a separator (\"-----\"); it must name the collector, "
            "or be NONE");
    } else if (length > collection::kMaxAuthorLength) {
      error(collection::kMaxAuthorLength + 1,
            "the author line has " + length_text(length) + "; at most 40 are allowed");
    }
    // The footer writes the author's bytes straight into the text memory:
    // a BEL there is drawn, not rung.
    look_at_bytes(line, false);
  }

  // `length` is the line's length in the file, of which `line` holds at
  // most the first 255 bytes.
  void next(std::string_view line, std::uint64_t length) {
    line_ += 1;
    if (collection::is_separator(line)) {
      separator();
      return;
    }
    if (length > collection::kMaxTaglineLineLength) {
      error(collection::kMaxTaglineLineLength + 1,
            "the line has " + length_text(length) + "; at most 70 are allowed");
    }
    if (!in_tagline_) {
      if (!before_first_noted_) {
        before_first_noted_ = true;
        warning(1, "lines before the first separator are checked but not stored");
      }
      return;  // not stored, so never shown
    }
    tagline_lines_ += 1;
    record_length_ += length + format::kLineOverhead;
    if (record_length_ > format::kMaxRecordLength && !record_too_long_noted_) {
      record_too_long_noted_ = true;
      error(1, "tagline " + std::to_string(tagline_number_) +
                   " is over 65535 bytes as stored (each line takes its length + 4)");
    }
    if (tagline_lines_ == collection::kMostShownLines + 1) {
      warning(1, "tagline " + std::to_string(tagline_number_) +
                     " reaches 9 lines; dawnlit shows at most 8 and refuses it at boot");
    }
    look_at_bytes(line, true);
  }

  // The end of the file: the last line read was line_.
  void end() {
    if (result.taglines == 0) {
      error(1, "no tagline separator (a line starting with \"-----\"): no tagline to store");
    }
  }

  void empty_file() {
    line_ = 1;
    error(1, "the file is empty");
  }

 private:
  // Taglines are counted from 0, as dawnlit numbers them, and all of them,
  // those past the most a Quipset file holds too.
  void separator() {
    tagline_number_ = result.taglines;
    result.taglines += 1;
    if (tagline_number_ == format::kMaxTaglines) {
      error(1, "more than 65535 taglines: this separator starts tagline " +
                   std::to_string(tagline_number_));
    }
    in_tagline_ = true;
    tagline_lines_ = 0;
    record_length_ = 0;
    record_too_long_noted_ = false;
  }

  static std::string length_text(std::uint64_t length) {
    return std::to_string(length) + " characters";
  }

  // One warning a line for control bytes drawn as glyphs, one for BELs
  // rung (in a tagline's lines, which dawnlit writes through its console)
  // and one for UTF-8: the first of each, and how many more.
  void look_at_bytes(std::string_view line, bool bells_ring) {
    if (has_unusual_byte(line)) [[unlikely]]
      look_at_unusual_bytes(line, bells_ring);
  }

  [[gnu::noinline]] void look_at_unusual_bytes(std::string_view line, bool bells_ring) {
    std::size_t first_control = 0, controls = 0;
    std::size_t first_bell = 0, bells = 0;
    std::size_t first_utf8 = 0, utf8_length = 0, sequences = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<std::uint8_t>(line[i]);
      if (c == kBel && bells_ring) {
        if (bells++ == 0) first_bell = i;
      } else if (is_control(c)) {
        if (controls++ == 0) first_control = i;
      } else if (c >= 0x80) {
        if (std::size_t length = console::utf8_sequence_length(line.substr(i))) {
          if (sequences++ == 0) {
            first_utf8 = i;
            utf8_length = length;
          }
          i += length - 1;
        }
      }
    }
    if (controls != 0) {
      const auto c = static_cast<std::uint8_t>(line[first_control]);
      warning(first_control + 1, control_name(c) + " shows as the glyph " +
                                     std::string(console::cp437_glyph_utf8(c)) +
                                     more(controls, "control byte", "control bytes"));
    }
    if (bells != 0) {
      warning(first_bell + 1,
              "a BEL (0x07) rings the bell when dawnlit shows the tagline, and "
              "draws nothing" +
                  more(bells, "BEL", "BELs"));
    }
    if (sequences != 0) {
      std::string_view bytes = line.substr(first_utf8, utf8_length);
      std::string character = console::printable_name(bytes);
      warning(first_utf8 + 1, "the bytes " + hex_bytes(bytes) + " are UTF-8 for \"" + character +
                                  "\" but show as " + std::to_string(utf8_length) + " glyphs (" +
                                  console::cp437_to_utf8(bytes) + ")" +
                                  more(sequences, "such sequence", "such sequences") +
                                  "; if the source is meant as UTF-8, turn it into code page 437 "
                                  "with quipset import");
    }
  }

  static std::string more(std::size_t count, const char* one, const char* many) {
    if (count < 2) return "";
    return " (and " + plural(count - 1, one, many) + " more on this line)";
  }

  const std::function<void(const SourceFinding&)>& report_;
  std::uint64_t line_ = 1;
  bool in_tagline_ = false;
  std::uint64_t tagline_number_ = 0;
  std::uint64_t tagline_lines_ = 0;
  std::size_t record_length_ = 0;
  bool record_too_long_noted_ = false;
  bool before_first_noted_ = false;
};

}  // namespace

SourceCheck check_source(console::FileSystem& files, const std::string& path,
                         const std::function<void(const SourceFinding&)>& report) {
  SourceChecker checker(report);
  if (collection::is_quipset_extension(path.substr(console::extension_start(path)))) {
    checker.error(1,
                  "the name ends in .TAG, the name of a Quipset file; quillex takes only a "
                  "source of another name");
  }
  console::Result<console::FileInfo> info = files.info(path);
  if (!info.ok()) {
    checker.result.read_error = info.error;
    return checker.result;
  }
  if (info.value.directory || !info.value.regular) {
    checker.result.read_error = info.value.directory ? EISDIR : kNotRegularFile;
    return checker.result;
  }
  if (info.value.size == 0) {
    checker.empty_file();
    return checker.result;
  }
  collection::SourceReader reader(files);
  int error = reader.open(path);
  if (error == 0) error = reader.read_line();
  if (error == 0) {
    checker.author(reader.line(), reader.length_in_file());
    while (!reader.at_end()) {
      if ((error = reader.read_line()) != 0) break;
      checker.next(reader.line(), reader.length_in_file());
    }
  }
  if (error != 0) {
    checker.result.read_error = error;
    return checker.result;
  }
  reader.close();
  checker.end();
  return checker.result;
}

ExitCode run_check(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
                   console::FileSystem& files) {
  Reporter report(err);
  ExitCode worst = kSuccess;
  for (const std::string& path : paths) {
    const std::string name = console::printable_name(path);
    SourceCheck check = check_source(files, path, [&](const SourceFinding& finding) {
      out << place(path, finding.line, finding.column) << (finding.error ? "error: " : "warning: ")
          << finding.text << '\n';
    });
    if (check.read_error != 0) {
      report.about(path, "cannot read: " + error_text(check.read_error));
    } else if (check.errors == 0 && check.warnings == 0) {
      out << name << ": clean, " << plural(check.taglines, "tagline", "taglines") << '\n';
    } else {
      out << name << ": " << plural(check.errors, "error", "errors") << ", "
          << plural(check.warnings, "warning", "warnings") << ", "
          << plural(check.taglines, "tagline", "taglines")
          << (check.errors != 0 ? "; quillex refuses it\n" : "; quillex converts it\n");
    }
    worst = std::max(worst, check.exit_code());
  }
  return worst;
}

}  // namespace quipset::companion
