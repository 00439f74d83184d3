// The first pass over a tagline source: validates the whole file before
// anything is created, takes the author signature from line 1 and counts
// bytes, lines and taglines on the screen as it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "collection/source_findings.h"
#include "collection/source_rules.h"
#include "converter/screen.h"
#include "platform/files.h"

namespace quipset::converter {

using collection::kMaxTaglineLineLength;
using collection::kSeparator;

struct ScanResult {
  std::string author_signature;  // " \xFE " + the author line, cut to 40 bytes
  bool has_signature = true;     // the author line is not NONE
  std::int64_t bytes_read = 0;
  std::int64_t lines_read = 0;
  std::uint32_t tagline_count = 0;
  bool author_utf8 = false;  // the author line holds UTF-8 (see holds_utf8)
  // What the rules refuse once the whole source is read (no tagline): the
  // run ends with it in check_totals.
  std::optional<collection::FindingKind> refused_at_end;
};

// Whether `bytes` hold UTF-8 text, which the screens show as two or three
// glyphs a character: a byte above ASCII that starts a well-formed
// sequence, as quipset check finds it (text::utf8_sequence_length). Text
// without bytes above ASCII is passed over a block at a time.
bool holds_utf8(std::string_view bytes);

// Ends the run through fail / io_check on a bad or unreadable source.
ScanResult scan_source(const std::string& path, std::uint64_t file_size,
                       platform::FileSystem& files, Screen& screen);

// The checks right after the scan: at least one tagline and one line.
void check_totals(const ScanResult& scan, Screen& screen);

}  // namespace quipset::converter
