// The first pass over a tagline source: validates the whole file before
// anything is created, takes the author signature from line 1 and counts
// bytes, lines and taglines on the screen as it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "collection/source_findings.h"
#include "collection/source_rules.h"
#include "converter/screen.h"
#include "platform/files.h"

namespace quipset::converter {

using collection::kMaxTaglineLineLength;
using collection::kSeparator;

// Whether text seen a piece at a time holds UTF-8, which the screens show
// as two or three glyphs a character: a byte above ASCII that starts a
// well-formed sequence (text::utf8_sequence_length), and every byte above
// ASCII part of one. A single byte that is not (code page 437 text, whose
// box drawing ═╗ happens to be a sequence) makes it code page 437, as
// quipset import's guess reads it. Pieces never cut a sequence; text
// without bytes above ASCII is passed over a block at a time.
class Utf8Finding {
 public:
  void take(std::string_view bytes);
  void take(const Utf8Finding& other) {
    sequence_ = sequence_ || other.sequence_;
    other_byte_ = other_byte_ || other.other_byte_;
  }
  bool holds() const { return sequence_ && !other_byte_; }

 private:
  bool sequence_ = false;
  bool other_byte_ = false;
};

struct ScanResult {
  std::string author_signature;  // " \xFE " + the author line, cut to 40 bytes
  bool has_signature = true;     // the author line is not NONE
  std::int64_t bytes_read = 0;
  std::int64_t lines_read = 0;
  std::uint32_t tagline_count = 0;
  Utf8Finding author_utf8;  // of the author line
  // What the rules refuse once the whole source is read (no tagline): the
  // run ends with it in check_totals.
  std::optional<collection::FindingKind> refused_at_end;
};

// Ends the run through fail / io_check on a bad or unreadable source.
ScanResult scan_source(const std::string& path, std::uint64_t file_size,
                       platform::FileSystem& files, Screen& screen);

// The checks right after the scan: at least one tagline and one line.
void check_totals(const ScanResult& scan, Screen& screen);

}  // namespace quipset::converter
