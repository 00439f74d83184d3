#include "converter/scan.h"

#include <algorithm>

#include "collection/source_reader.h"
#include "converter/exit_paths.h"
#include "format/layout.h"

namespace quipset::converter {

ScanResult scan_source(const std::string& path, std::uint64_t file_size, console::FileSystem& files,
                       Screen& screen) {
  ScanResult scan;
  collection::SourceReader reader(files);
  io_check(screen, reader.open(path), IoStep::kOpenSource);
  io_check(screen, reader.read_line(), IoStep::kReadSource);

  std::string_view author = reader.line();
  if (author == kSeparator)
    fail(screen, std::string("Invalid author") + "'" + "s signature", kSeparatorAsAuthor);
  if (author.size() > kMaxAuthorLength) {
    fail(screen, std::string("Author") + "'" + "s signature too big.", kLineTooLong);
  }
  scan.author_signature = std::string(format::kAuthorPrefix) + std::string(author);
  scan.author_signature.resize(
      std::min(scan.author_signature.size(), format::kAuthorSignatureLimit));
  scan.bytes_read += static_cast<std::int64_t>(reader.counted_bytes());
  scan.lines_read += 1;

  // The stored length of the tagline being read, to reject one that would
  // not fit the record length's 16 bits before any file is created.
  std::size_t record_length = 0;
  bool in_tagline = false;
  while (!reader.at_end()) {
    if (int error = reader.read_line()) io_check(screen, error, IoStep::kReadSource);
    scan.bytes_read += static_cast<std::int64_t>(reader.counted_bytes());
    scan.lines_read += 1;
    if (reader.line_starts_with(kSeparator)) {
      if (scan.tagline_count == format::kMaxTaglines) {
        fail(screen, "Invalid source file. Too many taglines.", kBadSource);
      }
      scan.tagline_count += 1;
      record_length = 0;
      in_tagline = true;
    } else {
      if (reader.line().size() > kMaxTaglineLineLength)
        fail(screen, "Tagline too big.", kLineTooLong);
      if (in_tagline) {
        record_length += reader.line().size() + format::kLineOverhead;
        if (record_length > format::kMaxRecordLength)
          fail(screen, "Tagline too big.", kLineTooLong);
      }
    }
    screen.show_source_counters(scan.bytes_read, scan.lines_read, scan.tagline_count);
    screen.show_progress(Panel::kSource, file_size, static_cast<std::uint64_t>(scan.bytes_read));
    screen.check_signals();
  }
  // A source whose last line ends with CR LF and which carries one trailing
  // Ctrl-Z then shows exactly its size and 100 %.
  if (file_size - 1 == static_cast<std::uint64_t>(scan.bytes_read)) {
    scan.bytes_read += 1;
    screen.show_source_counters(scan.bytes_read, scan.lines_read, scan.tagline_count);
    screen.show_progress(Panel::kSource, file_size, static_cast<std::uint64_t>(scan.bytes_read));
  }
  io_check(screen, reader.close(), IoStep::kCloseSource);
  return scan;
}

void check_totals(const ScanResult& scan, Screen& screen) {
  if (scan.tagline_count == 0) fail(screen, "Invalid source file. No taglines found.", kBadSource);
  if (scan.lines_read == 0) fail(screen, "Invalid source file. No lines found.", kBadSource);
}

}  // namespace quipset::converter
