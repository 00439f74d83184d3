#include "converter/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "collection/collection_lock.h"
#include "collection/names.h"
#include "collection/source_reader.h"
#include "converter/credits.h"
#include "converter/exit_paths.h"
#include "converter/old_collection.h"
#include "converter/scan.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "platform/exit_request.h"
#include "platform/replacement_file.h"

namespace quipset::converter {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Output is staged and written in pieces of this size.
constexpr std::size_t kStageSize = 256 * 1024;
static_assert(kStageSize >=
              format::kLinePrefix.size() + collection::kMaxLineLength + format::kLineEnd.size());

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

// The destination panel's counters: the bytes the file has taken and the
// taglines whose records it holds whole, with the progress they make.
// Staged bytes are not counted until they are written, so the screen a
// failed write ends with shows how far the file got.
class SavedCounters {
 public:
  SavedCounters(Screen& screen, const std::vector<std::uint8_t>& index)
      : screen_(screen), index_(index), tagline_count_(index.size() / format::kIndexEntrySize) {}

  // The next record is complete and its index entry filled in.
  void record_ended() { ++ended_; }

  void show(std::uint64_t bytes_in_file) {
    const std::uint32_t before = saved_;
    while (saved_ < ended_ && record_end(saved_) <= bytes_in_file) ++saved_;
    screen_.show_destination_counters(static_cast<std::int64_t>(bytes_in_file), saved_);
    if (saved_ != before) screen_.show_progress(Panel::kDestination, tagline_count_, saved_);
  }

 private:
  std::uint64_t record_end(std::uint32_t record) const {
    const format::IndexEntry entry =
        format::decode_index_entry(std::span<const std::uint8_t, format::kIndexEntrySize>(
            index_.data() + format::kIndexEntrySize * record, format::kIndexEntrySize));
    return std::uint64_t{entry.record_offset} + 1 + entry.record_length;
  }

  Screen& screen_;
  const std::vector<std::uint8_t>& index_;
  const std::uint64_t tagline_count_;
  std::uint32_t ended_ = 0;
  std::uint32_t saved_ = 0;
};

// Appends to the destination through a staging buffer. A record's lines
// are put straight into the stage, its CRC taken over the staged bytes as
// they are written out and at the record's end. The counters follow what
// is written. Each record's bytes go to `old`, when it compares.
class StagedOutput {
 public:
  StagedOutput(platform::ReplacementFile& file, Screen& screen, SavedCounters& counters,
               OldCollection* old)
      : file_(file), screen_(screen), counters_(counters), old_(old), stage_(kStageSize) {}

  void put(std::span<const std::uint8_t> bytes) {
    if (stage_.append(bytes)) return;
    flush();
    if (stage_.append(bytes)) return;
    write(bytes);
  }

  // A record: its mark, then its lines, then its CRC.
  void start_record() {
    record_crc_ = 0;
    record_from_ = stage_.size();
    in_record_ = true;
    const std::uint8_t mark = format::kRecordMark;
    put({&mark, 1});
    body_from_ = stage_.size();
  }
  // The reader's line with its prefix and line end; gives the bytes it
  // stored.
  std::size_t put_line(const collection::SourceReader& reader) {
    // Ends, as the empty stage holds the longest line.
    while (!reader.copy_line(stage_, format::kLinePrefix, format::kLineEnd)) flush();
    return format::kLinePrefix.size() + reader.line().size() + format::kLineEnd.size();
  }
  // A line take_lines() hands out, with its prefix and line end, when the
  // stage has room for it.
  bool stage_line(const collection::SourceReader& reader, std::string_view line) {
    return reader.copy_line(line, stage_, format::kLinePrefix, format::kLineEnd);
  }
  std::uint16_t end_record() {
    take_record_crc();
    in_record_ = false;
    if (old_) old_->record_written(stage_.bytes().subspan(body_from_), record_crc_);
    body_from_ = kNoBody;
    return record_crc_;
  }

  void flush() {
    if (stage_.size() == 0) return;
    take_record_crc();
    // Lines are staged whole, so no character is cut between two pieces.
    if (appended() > records_from_) {
      const std::uint64_t skip = records_from_ > written_ ? records_from_ - written_ : 0;
      utf8_.take(as_text(stage_.bytes().subspan(static_cast<std::size_t>(skip))));
    }
    if (old_) old_->stage_leaving();
    if (old_ && body_from_ != kNoBody) {
      old_->record_part(stage_.bytes().subspan(body_from_));
      body_from_ = 0;
    }
    write(stage_.bytes());
    stage_.clear();
    record_from_ = 0;
  }

  std::uint64_t appended() const { return written_ + stage_.size(); }

  // Where the records start: the bytes from there on are looked at for
  // UTF-8 as they go out.
  void records_start() { records_from_ = appended(); }
  // Whether the records' lines hold UTF-8 (see Utf8Finding).
  const Utf8Finding& utf8() const { return utf8_; }

 private:
  // Continues the record's CRC over its bytes staged since it was last
  // taken.
  void take_record_crc() {
    if (!in_record_) return;
    record_crc_ = format::crc16(stage_.bytes().subspan(record_from_), record_crc_);
    record_from_ = stage_.size();
  }

  void write(std::span<const std::uint8_t> bytes) {
    if (int error = file_.write(bytes)) {
      // Part of the bytes may have gone in before the write failed (a full
      // disk, the file-size limit): the file's size says how much.
      platform::Result<platform::FileInfo> taken = file_.info();
      if (taken.ok() && taken.value.size > written_) written_ = taken.value.size;
      counters_.show(written_);
      io_check(screen_, error, IoStep::kWriteDestination);
    }
    written_ += bytes.size();
    counters_.show(written_);
  }

  platform::ReplacementFile& file_;
  Screen& screen_;
  SavedCounters& counters_;
  OldCollection* old_;
  collection::LineCopyBuffer stage_;
  // Where the record's bytes after its mark start in the stage.
  static constexpr std::size_t kNoBody = static_cast<std::size_t>(-1);
  std::size_t body_from_ = kNoBody;
  std::uint64_t written_ = 0;
  std::uint64_t records_from_ = UINT64_MAX;
  Utf8Finding utf8_;
  bool in_record_ = false;
  std::size_t record_from_ = 0;
  std::uint16_t record_crc_ = 0;
};

// The source no longer reads as the scan saw it: reported as a read error.
[[noreturn]] void source_changed(Screen& screen) {
  io_check(screen, EIO, IoStep::kReadSource);
  throw platform::ExitRequest{kIoError};  // not reached: io_check ends the run
}

}  // namespace

WriteResult write_quipset(const WriteJob& job, platform::FileSystem& files, Screen& screen) {
  WriteResult result;
  screen.write_name_at(Field::kDestinationName, job.destination_name);
  screen.show_destination_counters(0, 0);

  // Held until the new file is in place, so that a program that changes the
  // collection under the lock (quipset add) does so before the old file is
  // read or after the new one is there, never in between. A lock that
  // cannot be taken (a directory that cannot be read, a file system without
  // locks) leaves the run as it was without one.
  collection::CollectionLock lock(files);
  std::string no_lock;
  lock.take(collection::derive_names(job.destination_path), no_lock);
  // A termination signal ends the wait for a lock another program holds:
  // the run ends for it here, before anything is written.
  screen.check_signals();
  const platform::Result<platform::FileInfo> there = files.info(job.destination_path);
  // A directory cannot be replaced by a file: said as creating the file
  // would say it, before anything is written.
  if (there.ok() && there.value.directory) io_check(screen, EISDIR, IoStep::kOpenDestination);
  if (!there.ok() && there.error != ENOENT) io_check(screen, there.error, IoStep::kOpenDestination);
  // The old file is read as the destination is opened: a failure there is
  // a failure to open it, whenever it comes.
  OldCollection old(files, job.destination_path, there.ok() && there.value.regular);
  io_check(screen, old.error(), IoStep::kOpenDestination);

  platform::ReplacementFile destination(files, job.destination_path);
  io_check(screen,
           within_step(screen, IoStep::kOpenDestination, [&] { return destination.open(); }),
           IoStep::kOpenDestination);
  // The index is kept here and written over its zeroed place at the end.
  std::vector<std::uint8_t> index(format::kIndexEntrySize * job.tagline_count, 0);
  SavedCounters counters(screen, index);
  StagedOutput out(destination, screen, counters, old.compared() ? &old : nullptr);

  format::HeaderBytes header = format::build_header(banner(), job.author_signature,
                                                    static_cast<std::uint16_t>(job.tagline_count));
  out.put(header);
  out.put(index);
  out.records_start();

  collection::SourceReader reader(files);
  io_check(screen, reader.open(job.source_path), IoStep::kOpenSource);
  platform::Result<std::uint64_t> size = reader.size();
  io_check(screen, size.error, IoStep::kReadSource);
  if (size.value != job.file_size) source_changed(screen);

  // Skip the author line, whatever it starts with, then everything up to
  // and including the first separator.
  io_check(screen, reader.read_line(), IoStep::kReadSource);
  do {
    if (reader.at_end()) source_changed(screen);
    reader.skip_lines_before(kSeparator);
    io_check(screen, reader.read_line(), IoStep::kReadSource);
  } while (!reader.line_starts_with(kSeparator));

  // Record `i` (from 1) is being written, from `record_offset` on, with
  // `record_length` bytes after its mark so far.
  std::uint32_t i = 0;
  std::uint64_t record_offset = 0;
  std::size_t record_length = 0;
  auto start_record = [&] {
    i += 1;
    record_offset = out.appended();
    // The index keeps record offsets in 32 bits.
    if (record_offset > 0xFFFFFFFFu) io_check(screen, EFBIG, IoStep::kWriteDestination);
    record_length = 0;
    result.taglines_saved += 1;
    out.start_record();
  };
  auto end_record = [&] {
    const std::uint16_t record_crc = out.end_record();
    format::IndexEntryBytes entry =
        format::encode_index_entry({static_cast<std::uint32_t>(record_offset),
                                    static_cast<std::uint16_t>(record_length), record_crc});
    std::copy(entry.begin(), entry.end(), index.begin() + format::kIndexEntrySize * (i - 1));
    counters.record_ended();
    screen.check_signals();
  };
  start_record();
  for (;;) {
    // The lines as they mostly are, records' lines staged straight from the
    // reader's buffer and the separators between them.
    reader.take_lines([&](std::string_view line, std::size_t) {
      if (collection::is_separator_at(line.data())) {
        // The last record ends at the end of the file (below).
        if (i == job.tagline_count) return false;
        end_record();
        start_record();
        return true;
      }
      const std::size_t stored = line.size() + format::kLineOverhead;
      if (line.size() > kMaxTaglineLineLength ||
          record_length + stored > format::kMaxRecordLength || !out.stage_line(reader, line)) {
        return false;
      }
      record_length += stored;
      return true;
    });
    // A line the reader or the stage do not take so.
    if (int error = reader.read_line()) io_check(screen, error, IoStep::kReadSource);
    if (reader.line_starts_with(kSeparator)) {
      // Every tagline but the last ends at a separator, the last at the end
      // of the file; anything else means the separators the scan counted
      // are not there any more.
      if (i == job.tagline_count) source_changed(screen);
      end_record();
      start_record();
      continue;
    }
    if (reader.line().size() > kMaxTaglineLineLength) source_changed(screen);
    record_length += out.put_line(reader);
    if (record_length > format::kMaxRecordLength) source_changed(screen);
    if (reader.at_end()) break;
  }
  if (i != job.tagline_count) source_changed(screen);
  end_record();
  io_check(screen, reader.close(), IoStep::kCloseSource);
  io_check(screen, old.error(), IoStep::kOpenDestination);

  out.flush();
  // Records whose last bytes went out before the last one ended.
  counters.show(out.appended());
  io_check(screen, destination.seek(format::kIndexOffset), IoStep::kSeekDestination);
  io_check(screen, destination.write(index), IoStep::kWriteDestination);
  result.utf8 = out.utf8();
  result.dropped = old.dropped();
  io_check(screen, old.error(), IoStep::kOpenDestination);
  io_check(screen, destination.prepare(), IoStep::kCloseDestination);
  // The last moment a signal can still leave the old destination as it
  // was: once the new file is in place the run is done, and a success.
  screen.check_signals();
  // The old file stays under another name when the new one lacks any of
  // its taglines; a run that cannot keep it replaces nothing. A backup made
  // for a replacement that then fails, however it fails (memory running out
  // included), goes again: the old file is still in its place.
  struct Unkept {
    platform::FileSystem& files;
    const platform::ReplacementFile& destination;
    const std::string& kept_as;
    ~Unkept() {
      if (!kept_as.empty() && !destination.in_place()) files.remove(kept_as);
    }
  } unkept{files, destination, result.kept_as};
  if (result.dropped.keep()) {
    io_check(screen, keep_beside(files, job.destination_path, result.kept_as),
             IoStep::kCloseDestination);
  }
  result.bytes_saved = out.appended();
  if (job.before_install) job.before_install(result);
  const int installed = destination.install(platform::Durability::kReported);
  if (!destination.in_place()) io_check(screen, installed, IoStep::kCloseDestination);
  result.late_error = installed;
  return result;
}

}  // namespace quipset::converter
