#include "converter/scan.h"

#include <algorithm>
#include <cstring>

#include "collection/source_findings.h"
#include "collection/source_reader.h"
#include "converter/exit_paths.h"
#include "format/layout.h"
#include "text/utf8.h"

namespace quipset::converter {
namespace {

using collection::FindingKind;

// The converter's message and exit code for each error of the rules.
[[noreturn]] void refuse(Screen& screen, FindingKind kind) {
  switch (kind) {
    case FindingKind::kAuthorIsSeparator:
      fail(screen, std::string("Invalid author") + "'" + "s signature", kSeparatorAsAuthor);
    case FindingKind::kAuthorTooLong:
      fail(screen, std::string("Author") + "'" + "s signature too big.", kLineTooLong);
    case FindingKind::kTooManyTaglines:
      fail(screen, "Invalid source file. Too many taglines.", kBadSource);
    case FindingKind::kNoTagline:
      fail(screen, "Invalid source file. No taglines found.", kBadSource);
    default:  // a line or a tagline too long
      fail(screen, "Tagline too big.", kLineTooLong);
  }
}

// The first error ends the run. (The rules give the converter no warnings.)
class RefuseAtOnce final : public collection::FindingReport {
 public:
  explicit RefuseAtOnce(Screen& screen) : screen_(screen) {}
  void found(const collection::SourceFinding& finding) override { refuse(screen_, finding.kind); }

 private:
  Screen& screen_;
};

// Keeps the error found at the end of the source for check_totals.
class KeepForTotals final : public collection::FindingReport {
 public:
  explicit KeepForTotals(ScanResult& scan) : scan_(scan) {}
  void found(const collection::SourceFinding& finding) override {
    if (!scan_.refused_at_end) scan_.refused_at_end = finding.kind;
  }

 private:
  ScanResult& scan_;
};

}  // namespace

void Utf8Finding::take(std::string_view bytes) {
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  // Once a byte is not UTF-8, nothing more changes the answer.
  while (i < bytes.size() && !other_byte_) {
    // A block with no byte above ASCII is passed over at once (a loop the
    // compiler does many bytes a step).
    if (bytes.size() - i >= kBlock) {
      std::uint64_t any = 0;
      for (std::size_t k = 0; k < kBlock; k += sizeof any) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i + k, sizeof word);
        any |= word;
      }
      if ((any & kHighs) == 0) {
        i += kBlock;
        continue;
      }
    }
    const std::size_t end = std::min(bytes.size(), i + kBlock);
    while (i < end) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
        continue;
      }
      const std::size_t length = text::utf8_sequence_length(bytes.substr(i));
      if (length == 0) {
        other_byte_ = true;
        return;
      }
      sequence_ = true;
      i += length;
    }
  }
}

ScanResult scan_source(const std::string& path, std::uint64_t file_size,
                       platform::FileSystem& files, Screen& screen) {
  ScanResult scan;
  collection::SourceReader reader(files);
  io_check(screen, reader.open(path), IoStep::kOpenSource);

  collection::SourceRules rules(collection::SourceRules::Findings::kErrors);
  RefuseAtOnce refuse_at_once(screen);
  io_check(screen, rules.read_author(reader, refuse_at_once), IoStep::kReadSource);
  const std::string_view author = reader.line();
  scan.has_signature = author != collection::kNoAuthor;
  scan.author_utf8.take(author);
  scan.author_signature = std::string(format::kAuthorPrefix) + std::string(author);
  scan.author_signature.resize(
      std::min(scan.author_signature.size(), format::kAuthorSignatureLimit));
  scan.bytes_read += static_cast<std::int64_t>(reader.counted_bytes());

  // The rules count the lines and taglines.
  const int error = rules.read_lines_counting(reader, refuse_at_once, [&](std::uint64_t bytes) {
    scan.bytes_read += static_cast<std::int64_t>(bytes);
    screen.show_source_counters(scan.bytes_read, static_cast<std::int64_t>(rules.line()),
                                static_cast<std::int64_t>(rules.taglines()));
    screen.show_progress(Panel::kSource, file_size, static_cast<std::uint64_t>(scan.bytes_read));
    screen.check_signals();
  });
  io_check(screen, error, IoStep::kReadSource);
  scan.lines_read = static_cast<std::int64_t>(rules.line());
  scan.tagline_count = static_cast<std::uint32_t>(rules.taglines());
  // A source whose last line ends with CR LF and which carries one trailing
  // Ctrl-Z then shows exactly its size and 100 %.
  if (file_size - 1 == static_cast<std::uint64_t>(scan.bytes_read)) {
    scan.bytes_read += 1;
    screen.show_source_counters(scan.bytes_read, scan.lines_read, scan.tagline_count);
    screen.show_progress(Panel::kSource, file_size, static_cast<std::uint64_t>(scan.bytes_read));
  }
  io_check(screen, reader.close(), IoStep::kCloseSource);
  KeepForTotals keep(scan);
  rules.end(keep);
  return scan;
}

void check_totals(const ScanResult& scan, Screen& screen) {
  if (scan.refused_at_end) refuse(screen, *scan.refused_at_end);
  if (scan.lines_read == 0) fail(screen, "Invalid source file. No lines found.", kBadSource);
}

}  // namespace quipset::converter
