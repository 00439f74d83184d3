// The first pass over a tagline source: validates the whole file before
// anything is created, takes the author signature from line 1 and counts
// bytes, lines and taglines on the screen as it goes.
#pragma once

#include <cstdint>
#include <string>

#include "console/files.h"
#include "converter/screen.h"

namespace quipset::converter {

inline constexpr std::string_view kSeparator = "-----";
inline constexpr std::size_t kMaxAuthorLength = 40;
inline constexpr std::size_t kMaxTaglineLineLength = 70;

struct ScanResult {
  std::string author_signature;  // " \xFE " + the author line, cut to 40 bytes
  std::int64_t bytes_read = 0;
  std::int64_t lines_read = 0;
  std::uint32_t tagline_count = 0;
};

// Ends the run through fail / io_check on a bad or unreadable source.
ScanResult scan_source(const std::string& path, std::uint64_t file_size, console::FileSystem& files,
                       Screen& screen);

// The checks right after the scan: at least one tagline and one line.
void check_totals(const ScanResult& scan, Screen& screen);

}  // namespace quipset::converter
