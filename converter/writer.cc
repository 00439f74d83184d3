#include "converter/writer.h"

#include <cerrno>
#include <vector>

#include "console/exit_request.h"
#include "console/replacement_file.h"
#include "converter/credits.h"
#include "converter/endings.h"
#include "converter/scan.h"
#include "converter/source_reader.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"

namespace quipset::converter {
namespace {

// Output is staged and written in pieces of this size.
constexpr std::size_t kStageSize = 64 * 1024;

// The banner with the maker's lines, built once.
const std::array<std::uint8_t, format::kBannerSize>& banner() {
  static const std::array<std::uint8_t, format::kBannerSize> block = [] {
    std::array<std::uint8_t, format::kBannerSize> b{};
    format::make_banner(kNoticeLine, kAddressLine, b);
    return b;
  }();
  return block;
}
// CR LF, title, CR LF CR LF, the two lines with their CR LF, BEL BEL Ctrl-Z.
static_assert(2 + kTitle.size() + 4 + kNoticeLine.size() + 2 + kAddressLine.size() + 2 + 3 <=
              format::kBannerTextLimit);

// Appends to the destination through a staging buffer.
class StagedOutput {
 public:
  StagedOutput(console::ReplacementFile& file, Screen& screen) : file_(file), screen_(screen) {
    stage_.reserve(kStageSize);
  }

  void put(const std::uint8_t* bytes, std::size_t count) {
    if (stage_.size() + count > kStageSize) flush();
    if (count > kStageSize) {
      io_check(screen_, file_.write({bytes, count}), IoStep::kWriteDestination);
    } else {
      stage_.insert(stage_.end(), bytes, bytes + count);
    }
    appended_ += count;
  }

  void flush() {
    if (stage_.empty()) return;
    io_check(screen_, file_.write(stage_), IoStep::kWriteDestination);
    stage_.clear();
  }

  std::uint64_t appended() const { return appended_; }

 private:
  console::ReplacementFile& file_;
  Screen& screen_;
  std::vector<std::uint8_t> stage_;
  std::uint64_t appended_ = 0;
};

// The source no longer reads as the scan saw it: reported as a read error.
[[noreturn]] void source_changed(Screen& screen) {
  io_check(screen, EIO, IoStep::kReadSource);
  throw console::ExitRequest{kIoError};  // not reached: io_check ends the run
}

}  // namespace

WriteResult write_quipset(const WriteJob& job, console::FileSystem& files, Screen& screen) {
  WriteResult result;
  screen.write_at(61, 7, kWhiteText,
                  std::string_view(job.destination_name).substr(0, kNameFieldWidth));
  screen.show_destination_counters(0, 0);

  console::ReplacementFile destination(files, job.destination_path);
  io_check(screen, destination.open(), IoStep::kOpenDestination);
  StagedOutput out(destination, screen);

  format::HeaderBytes header = format::build_header(banner(), job.author_signature,
                                                    static_cast<std::uint16_t>(job.tagline_count));
  out.put(header.data(), header.size());
  screen.show_destination_counters(static_cast<std::int64_t>(out.appended()), 0);

  // The index is kept here and written over its zeroed place at the end.
  std::vector<std::uint8_t> index(format::kIndexEntrySize * job.tagline_count, 0);
  out.put(index.data(), index.size());
  screen.show_destination_counters(static_cast<std::int64_t>(out.appended()), 0);

  SourceReader reader(files);
  io_check(screen, reader.open(job.source_path), IoStep::kOpenSource);
  console::Result<std::uint64_t> size = reader.size();
  io_check(screen, size.error, IoStep::kReadSource);
  if (size.value != job.file_size) source_changed(screen);

  // Skip the author line, whatever it starts with, then everything up to
  // and including the first separator.
  io_check(screen, reader.read_line(), IoStep::kReadSource);
  do {
    if (reader.at_end()) source_changed(screen);
    io_check(screen, reader.read_line(), IoStep::kReadSource);
  } while (!reader.line_starts_with(kSeparator));

  std::vector<std::uint8_t> piece;
  piece.reserve(kMaxLineLength + format::kLineOverhead);
  for (std::uint32_t i = 1; i <= job.tagline_count; ++i) {
    std::uint64_t record_offset = out.appended();
    // The index keeps record offsets in 32 bits.
    if (record_offset > 0xFFFFFFFFu) io_check(screen, EFBIG, IoStep::kWriteDestination);
    std::size_t record_length = 0;
    result.taglines_saved += 1;

    const std::uint8_t mark = format::kRecordMark;
    std::uint16_t record_crc = format::crc16_step(0, mark);
    out.put(&mark, 1);

    bool ended_by_separator = false;
    for (;;) {
      io_check(screen, reader.read_line(), IoStep::kReadSource);
      if (reader.line_starts_with(kSeparator)) {
        ended_by_separator = true;
        break;
      }
      std::string_view line = reader.line();
      if (line.size() > kMaxTaglineLineLength) source_changed(screen);
      piece.assign(format::kLinePrefix.begin(), format::kLinePrefix.end());
      piece.insert(piece.end(), line.begin(), line.end());
      piece.insert(piece.end(), format::kLineEnd.begin(), format::kLineEnd.end());
      record_length += piece.size();
      if (record_length > format::kMaxRecordLength) source_changed(screen);
      record_crc = format::crc16(piece, record_crc);
      out.put(piece.data(), piece.size());
      if (reader.at_end()) break;
    }
    // Every tagline but the last ends at a separator, the last at the end
    // of the file; anything else means the separators the scan counted are
    // not there any more.
    if (ended_by_separator != (i < job.tagline_count)) source_changed(screen);

    screen.show_destination_counters(static_cast<std::int64_t>(out.appended()),
                                     result.taglines_saved);
    screen.show_progress(Panel::kDestination, job.tagline_count, result.taglines_saved);

    format::IndexEntryBytes entry =
        format::encode_index_entry({static_cast<std::uint32_t>(record_offset),
                                    static_cast<std::uint16_t>(record_length), record_crc});
    std::copy(entry.begin(), entry.end(), index.begin() + format::kIndexEntrySize * (i - 1));
    screen.check_signals();
  }
  io_check(screen, reader.close(), IoStep::kCloseSource);

  out.flush();
  io_check(screen, destination.seek(format::kIndexOffset), IoStep::kSeekDestination);
  io_check(screen, destination.write(index), IoStep::kWriteDestination);
  io_check(screen, destination.commit(), IoStep::kCloseDestination);
  result.bytes_saved = out.appended();
  return result;
}

}  // namespace quipset::converter
