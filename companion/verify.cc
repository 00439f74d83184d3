/*
 * Checks a Quipset file in one forward pass and gathers what it finds in a Verdict instead of
 * stopping at the first problem. Checker::run() opens the reader, judges the header, and walks the
 * records only when the signature matched and the index fits the file. In that walk a short test
 * passes sound records, and a second check puts the failures of the others into words. damage()
 * reduces the verdict to one refusal for commands that write, while verify_command() prints it
 * file by file and returns the worst exit code.
 */
#include "companion/verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "collection/names.h"
#include "collection/quipset_reader.h"
#include "companion/commands.h"
#include "companion/open_collection.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "platform/printable_name.h"

namespace quipset::companion {
namespace {

using collection::hex;
using collection::quoted;
using std::to_string;

std::string bytes_count(std::uint64_t n) { return to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Good for one run(), which moves verdict_ out. each_ is a reference, so the sink must outlive the
// Checker. count_ is 0 until check_header() loads it, and both check_records() and placement()
// depend on it.
class Checker {
 public:
  Checker(collection::ByteSource& bytes, const RecordSink& each)
      : reader_(bytes), size_(bytes.size()), each_(each) {}

  Verdict run() {
    // The header is read once, as much of it as the file holds, for every
    // check of it and for the test of whether this is a Quipset file at all.
    const collection::Fault opened = reader_.open();
    // Only a failed read ends the run here. Other trouble found by open() is passed over, because
    // check_header() judges the same bytes itself and words each problem.
    if (opened.trouble == collection::Trouble::kUnreadable) {
      if (size_ < format::kSignatureOffset + format::kSignatureSize) file_too_short();
      verdict_.read_error = opened.error;
      return std::move(verdict_);
    }
    if (check_header()) check_records();
    // After a read error quipset_file keeps its default of true, so a file that could not be read
    // is not reported as being no Quipset file.
    if (verdict_.read_error == 0) verdict_.quipset_file = marked_as_quipset_file();
    return std::move(verdict_);
  }

 private:
  void problem(std::string text) { verdict_.problems.push_back({std::nullopt, std::move(text)}); }
  void problem(std::uint32_t tagline, std::string text) {
    verdict_.problems.push_back({tagline, std::move(text)});
  }

  // True for every fault, but only an unreadable file leaves an errno value in read_error.
  bool read_failed(const collection::Fault& fault) {
    if (fault.trouble == collection::Trouble::kUnreadable) verdict_.read_error = fault.error;
    return static_cast<bool>(fault);
  }

  void file_too_short() {
    problem("file size: expected at least 192 bytes, found " + to_string(size_));
  }

  // True when the records can be looked at.
  bool check_header() {
    // The signature takes bytes 2 to 15, so a file under 16 bytes ends here, before a view of the
    // signature could reach past the bytes held.
    if (size_ < format::kSignatureOffset + format::kSignatureSize) {
      file_too_short();
      return false;
    }
    const std::span<const std::uint8_t> raw = reader_.header_bytes();
    const std::size_t have = raw.size();

    std::string_view signature(reinterpret_cast<const char*>(raw.data()) + format::kSignatureOffset,
                               format::kSignatureSize);
    const bool signature_ok = reader_.has_signature();
    if (!signature_ok) {
      problem("signature: expected " + quoted(format::kSignature) + ", found " + quoted(signature));
    }
    // The fields below lie as far as byte 191 and need the whole header. The signature was judged
    // first, so a file of 100 bytes with a wrong one gets both problems.
    if (have < format::kHeaderSize) {
      file_too_short();
      return false;
    }
    if (raw[format::kFormatMarkOffset] != format::kFormatMark) {
      problem("format mark: expected " + hex(format::kFormatMark, 2) + ", found " +
              hex(raw[format::kFormatMarkOffset], 2));
    }
    // Despite its name, record_text is the CRC stored in the header. The message gives the
    // computed value as expected and the stored one as found.
    std::uint16_t record_text = format::load_u16(&raw[format::kHeaderCrcOffset]);
    std::uint16_t computed = format::header_crc(raw.first<format::kHeaderSize>());
    if (record_text != computed) {
      problem("header CRC: expected " + hex(computed, 4) + ", found " + hex(record_text, 4));
    }
    count_ = format::load_u16(&raw[format::kTaglineCountOffset]);
    verdict_.taglines = count_;
    // A count of 0 does not stop the checks: the walk then has no records and goes straight to the
    // end-of-file test, which reports whatever follows the header.
    if (count_ == 0) problem("tagline count: expected 1 to 65535, found 0");
    // Stopping only now lets a wrong signature be listed with the other header problems, yet keeps
    // a foreign file's chance count from starting a walk of up to 65535 records.
    if (!signature_ok) return false;

    // The header takes 192 bytes and each index entry 8, so 100 taglines need 992 bytes. Past this
    // test, every index entry lies inside the file.
    std::uint64_t index_end = format::first_record_position(count_);
    if (index_end > size_) {
      problem("index: expected " + to_string(index_end) + " bytes of header and index for " +
              to_string(count_) + " taglines, found a file of " + to_string(size_) + " bytes");
      return false;
    }
    return true;
  }

  void check_records() {
    verdict_.records_checked = true;
    // Where the next record must start: right after the index, then right
    // after the record before it.
    std::uint64_t expected_offset = format::first_record_position(count_);
    // The index a piece at a time, read beside the records, so that the
    // records are read in one forward sweep and the index is held nowhere
    // whole.
    constexpr std::uint32_t kPiece = 4096;
    // Room for 4096 entries of 8 bytes, 32768 bytes in all. The largest count, 65535, takes 16
    // pieces, the last with 4095 entries; only the part just read holds meaningful data.
    std::array<std::uint8_t, kPiece * format::kIndexEntrySize> piece;
    for (std::uint32_t first = 0; first < count_; first += kPiece) {
      const std::uint32_t entries = std::min<std::uint32_t>(kPiece, count_ - first);
      if (read_failed(reader_.read_entries(
              first, std::span(piece).first(std::size_t{entries} * format::kIndexEntrySize)))) {
        return;
      }
      for (std::uint32_t i = 0; i < entries; ++i) {
        const format::IndexEntry entry =
            format::decode_index_entry(std::span(piece)
                                           .subspan(std::size_t{i} * format::kIndexEntrySize)
                                           .first<format::kIndexEntrySize>());
        // The 1 is the mark, which record_length leaves out: offset 225 with length 19 ends at
        // 245. Widening before the addition keeps a large offset from wrapping round to a small
        // end.
        const std::uint64_t end = std::uint64_t{entry.record_offset} + 1 + entry.record_length;
        // check_record() runs only for a record that failed the short test. It returns false for a
        // failed read alone, so a damaged record does not end the walk.
        if (!sound_record(entry, expected_offset, end) &&
            !check_record(first + i, entry, expected_offset)) {
          return;
        }
        // The next record is measured from where this entry says its record ends, even when the
        // entry is wrong. One bad length therefore shows up once, at the following record or at
        // the end of the file, and not at every later record.
        expected_offset = end;
      }
    }
    // Only leftover bytes are reported here. A last record that claims to end past the file has
    // already been reported by check_record().
    if (expected_offset < size_) {
      problem("end of file: expected " + to_string(expected_offset) +
              " (the end of the last record), found " + to_string(size_) + " (" +
              bytes_count(size_ - expected_offset) + " trailing)");
    }
  }

  // Whether the record of `entry` is sound, in place and read: the walk's
  // one test of each record, which the checks of check_record() word only
  // when it fails. Handed on when it is sound.
  bool sound_record(const format::IndexEntry& entry, std::uint64_t expected_offset,
                    std::uint64_t end) {
    // Position and end are tested before the read, so no bytes outside the file are asked for.
    if (entry.record_offset != expected_offset || end > size_) return false;
    const collection::Read<std::string_view> record = reader_.marked_record(entry);
    // The fault is not recorded here: check_record() reads the record again, and a failure there
    // sets read_error.
    if (record.fault) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(record.value.data());
    // The view starts with the mark, so data[0] exists even for a record of length 0, and the CRC
    // covers the mark as well as the text.
    if (data[0] != format::kRecordMark ||
        format::crc16(std::span(data, record.value.size())) != entry.record_crc) {
      return false;
    }
    // Reached only on success, while check_record() hands on the records that failed, so the sink
    // gets a record once at most.
    if (each_) each_(record.value.substr(1), entry.record_crc);
    return true;
  }

  // Checks the record of tagline `n` and words every problem it has; false
  // when the file could not be read.
  bool check_record(std::uint32_t n, const format::IndexEntry& entry,
                    std::uint64_t expected_offset) {
    std::uint64_t offset = entry.record_offset;
    std::uint64_t end = offset + 1 + entry.record_length;

    if (offset != expected_offset) [[unlikely]] {
      problem(n, "record offset: expected " + to_string(expected_offset) + ", found " +
                     to_string(offset) + placement(offset, expected_offset));
    }
    // An offset past the end may come on top of the misplacement above, giving two problems for
    // one record. The chain then picks one range problem, or reads the record when all of it lies
    // inside the file.
    if (offset >= size_) [[unlikely]] {
      problem(n, "record offset: expected below " + to_string(size_) +
                     " (the end of the file), found " + to_string(offset));
    } else if (end > size_) [[unlikely]] {
      problem(n, "record end: expected at most " + to_string(size_) +
                     " (the end of the file), found " + to_string(end) + " (length " +
                     to_string(entry.record_length) + ")");
    } else {
      const collection::Read<std::string_view> record = reader_.marked_record(entry);
      if (read_failed(record.fault)) return false;
      const auto* data = reinterpret_cast<const std::uint8_t*>(record.value.data());
      if (data[0] != format::kRecordMark) [[unlikely]] {
        problem(n, "record mark: expected " + hex(format::kRecordMark, 2) + ", found " +
                       hex(data[0], 2));
      }
      std::uint16_t computed = format::crc16(std::span(data, record.value.size()));
      if (computed != entry.record_crc) [[unlikely]] {
        problem(n,
                "record CRC: expected " + hex(computed, 4) + ", found " + hex(entry.record_crc, 4));
      }
      // A record with a wrong mark or CRC is handed on too, with the CRC from its index entry and
      // not the computed one.
      if (each_) each_(record.value.substr(1), entry.record_crc);
    }
    return true;
  }

  // A damaged Quipset file still carries a mark of one: most of the
  // signature bytes it holds, or else a whole header whose format mark and
  // CRC are right. Other files (text, a tagline source, an empty file) have
  // neither but by a rare chance.
  bool marked_as_quipset_file() const {
    const std::span<const std::uint8_t> raw = reader_.header_bytes();
    const std::size_t have = raw.size();
    std::size_t signature_end = std::min(have, format::kSignatureOffset + format::kSignatureSize);
    std::size_t held = 0, matching = 0;
    for (std::size_t i = format::kSignatureOffset; i < signature_end; ++i, ++held) {
      if (raw[i] == static_cast<std::uint8_t>(format::kSignature[i - format::kSignatureOffset])) {
        ++matching;
      }
    }
    // A strict majority of the signature bytes held: 8 of 14 in a full header, 5 of the 8 in a
    // file cut to 10 bytes. Exactly half is not enough.
    if (held > 0 && 2 * matching > held) return true;
    // The size is compared first because the two fields that follow exist only in a whole header.
    return have == format::kHeaderSize && raw[format::kFormatMarkOffset] == format::kFormatMark &&
           format::load_u16(&raw[format::kHeaderCrcOffset]) ==
               format::header_crc(raw.first<format::kHeaderSize>());
  }

  // Says what a misplaced record does to its neighbours.
  std::string placement(std::uint64_t offset, std::uint64_t expected) const {
    if (offset > expected) {
      return " (a gap of " + bytes_count(offset - expected) + " before it)";
    }
    // This must come before the overlap wording. The first record is expected right after the
    // index, so when it lies too early it always ends here, having no record before it to overlap.
    if (offset < format::first_record_position(count_)) return " (inside the header or the index)";
    return " (overlapping the record before it by " + bytes_count(expected - offset) + ")";
  }

  collection::QuipsetReader reader_;
  std::uint64_t size_;
  std::uint16_t count_ = 0;
  const RecordSink& each_;
  Verdict verdict_;
};

}  // namespace

Verdict verify(collection::ByteSource& bytes, const RecordSink& each) {
  return Checker(bytes, each).run();
}

std::optional<Failure> damage(collection::ByteSource& bytes, const RecordSink& each) {
  const Verdict verdict = verify(bytes, each);
  // Tested before the problem list, since a file that failed to read may have an empty one and
  // would pass for sound. The sink may already have received records by the time a refusal is
  // returned.
  if (verdict.read_error) {
    return Failure{kTrouble, "cannot read: " + collection::error_text(verdict.read_error)};
  }
  if (!verdict.quipset_file || verdict.problems.empty()) return std::nullopt;
  return Failure{kTrouble, "damaged (" + describe(verdict.problems.front()) +
                               "); nothing written: quipset verify lists every problem"};
}

std::string describe(const Problem& problem) {
  // Asks whether a number is present, not whether it is nonzero, so tagline 0 keeps its prefix.
  if (!problem.tagline) return problem.text;
  return "tagline " + std::to_string(*problem.tagline) + ": " + problem.text;
}

ExitCode verify_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.empty()) return cx.usage_error("needs at least one file");
  // The codes rank as numbers, 0 sound, 1 negative, 2 trouble, so std::max keeps the gravest while
  // the loop goes on to the remaining files.
  ExitCode worst = kSuccess;
  for (const std::string& operand : args.operands) {
    const std::string path = collection::derive_names(operand).quipset;
    platform::Result<std::unique_ptr<collection::FileBytes>> opened =
        collection::FileBytes::open(cx.files, path);
    if (!opened.ok()) {
      const Failure failure = open_failure(opened.error);
      worst = std::max(worst, collection_failed(cx, path, failure));
      continue;
    }
    collection::FileBytes* bytes = opened.value.get();
    Verdict verdict = verify(*bytes);
    const std::string name = platform::printable_name(path);
    // Comes before the problems are printed, because for a foreign file they would only be noise.
    if (!verdict.quipset_file) {
      cx.out << name << ": not a Quipset file\n";
      worst = std::max(worst, verdict.exit_code());
      continue;
    }
    for (const Problem& problem : verdict.problems) {
      cx.out << name << ": " << describe(problem) << "\n";
    }
    // The problems found before the read failed are already printed. This branch comes first so
    // that an empty list is not taken for a sound file.
    if (verdict.read_error) {
      cx.report.fail(path, std::string("cannot read: ") + std::strerror(verdict.read_error));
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

}  // namespace quipset::companion
