#include "converter/old_collection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "collection/mapped_bytes.h"
#include "collection/tagline_key.h"
#include "platform/file_names.h"
#include "platform/replacement_file.h"

namespace quipset::converter {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint32_t sum_of(std::size_t length, std::uint16_t crc) {
  return static_cast<std::uint32_t>(length) << 16 | crc;
}

// Errors of a hard link that say the file system (or its policy on links
// to another user's files) makes none here: a copy is made instead.
bool links_refused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK ||
         error == ENOSYS;
}

// Far more than anyone keeps: past it the names are taken to be what fails.
constexpr unsigned kMostBackups = 1000;

// Copies the open file `from` into a new file `to`, with `mode`; a copy
// that fails is removed.
int copy_into(platform::FileSystem& files, platform::FileHandle from, const std::string& to,
              unsigned mode) {
  // Had before the file is made: memory running out leaves no part of it.
  std::vector<std::uint8_t> piece(64 * 1024);
  platform::Result<platform::FileHandle> created = files.create_new(to, mode);
  if (!created.ok()) return created.error;
  int error = files.seek(from, 0);
  while (error == 0) {
    const platform::Result<std::size_t> got = files.read(from, piece);
    if (!got.ok()) error = got.error;
    if (error != 0 || got.value == 0) break;
    error = files.write(created.value, std::span(piece).first(got.value));
  }
  if (error == 0) error = files.sync(created.value);
  const int closed = files.close(created.value);
  if (error == 0) error = closed;
  if (error != 0) files.remove(to);
  return error;
}

}  // namespace

// The old file's bytes, mapped a window at a time where the file layer maps
// files, so that records are compared where they lie.
class OldBytes final : public collection::MappedBytes {
 public:
  using MappedBytes::MappedBytes;
};

OldCollection::OldCollection(platform::FileSystem& files, const std::string& path, bool there) {
  if (!there) return;
  compared_ = true;
  // Found a regular file a moment ago: opened without looking again.
  platform::Result<std::unique_ptr<collection::FileBytes>> opened =
      collection::FileBytes::open(files, path, collection::Openable::kAnyButDirectory);
  if (!opened.ok()) {
    error_ = opened.error;
    return;
  }
  bytes_ = std::make_unique<OldBytes>(files, path, std::move(opened.value));
  reader_.emplace(*bytes_);
  collection::Fault fault = reader_->open();
  if (!fault) fault = reader_->read_index();
  if (bytes_->faulted()) {
    error_ = EIO;
    return;
  }
  if (fault) {
    damaged(fault);
    return;
  }
  matched_.assign(reader_->count(), false);
}

OldCollection::~OldCollection() = default;

void OldCollection::damaged(const collection::Fault& fault) {
  if (fault.trouble == collection::Trouble::kUnreadable) {
    error_ = fault.error;
  } else {
    damage_ = reader_->describe(fault);
  }
  // Kept whole, whatever it holds: nothing more to compare.
  matched_.clear();
}

void OldCollection::record_part(std::span<const std::uint8_t> bytes) {
  if (matched_.empty()) return;
  compare_run();
  parts_.append(as_text(bytes));
}

[[gnu::always_inline]] inline bool OldCollection::extend_run(std::span<const std::uint8_t> record,
                                                             std::uint16_t crc) {
  const std::uint32_t n = run_count_ != 0 ? run_from_ + run_count_ : next_;
  if (n >= matched_.size()) return false;
  const format::IndexEntry entry = reader_->entry(n).value;
  if (entry.record_length != record.size() || entry.record_crc != crc) return false;
  const std::uint64_t from = std::uint64_t{entry.record_offset} + 1;
  if (run_count_ == 0) {
    run_from_ = n;
    run_new_ = record.data();
    run_old_from_ = from;
  } else if (from != run_old_to_ + 1 || record.data() != run_new_to_ + 1) {
    return false;
  }
  ++run_count_;
  run_new_to_ = record.data() + record.size();
  run_old_to_ = from + record.size();
  return true;
}

void OldCollection::record_written(std::span<const std::uint8_t> last, std::uint16_t crc) {
  if (matched_.empty()) return;
  if (bytes_->faulted()) {
    // What was compared since may have been zeros: a read that failed.
    error_ = EIO;
    matched_.clear();
    parts_.clear();
    run_count_ = 0;
    return;
  }
  if (parts_.empty()) {
    if (extend_run(last, crc)) return;
    if (run_count_ != 0) {
      compare_run();
      if (matched_.empty() || extend_run(last, crc)) return;
    }
  }
  std::string_view record = as_text(last);
  if (!parts_.empty()) {
    parts_.append(record);
    record = parts_;
  }
  compare_one(record, crc);
  parts_.clear();
}

void OldCollection::compare_run() {
  if (run_count_ == 0 || matched_.empty()) {
    run_count_ = 0;
    return;
  }
  const std::uint32_t first = run_from_;
  const std::uint32_t count = run_count_;
  run_count_ = 0;
  // The bytes from the run's start on that are the old file's, up to the
  // first that differs. A run past the file's end is left to the records
  // one at a time, which say which one runs past it.
  const std::uint64_t length = run_old_to_ - run_old_from_;
  std::uint64_t same = 0;
  if (run_old_to_ <= bytes_->size()) {
    constexpr std::size_t kPiece = 64 * 1024;
    while (same < length) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - same));
      const collection::Read<std::string_view> old = reader_->bytes_inside(run_old_from_ + same, n);
      if (old.fault) {
        damaged(old.fault);
        return;
      }
      const char* mine = reinterpret_cast<const char*>(run_new_ + same);
      if (std::memcmp(old.value.data(), mine, n) != 0) {
        same += static_cast<std::size_t>(
            std::mismatch(old.value.begin(), old.value.end(), mine).first - old.value.begin());
        break;
      }
      same += n;
    }
  }
  if (bytes_->faulted()) {
    error_ = EIO;
    matched_.clear();
    return;
  }
  if (same == length) {
    std::fill(matched_.begin() + first, matched_.begin() + first + count, true);
    next_ = first + count;
    return;
  }
  // The records wholly before the difference match, as they would one at
  // a time; from the one it falls in (or its mark) on, one at a time.
  std::uint32_t k = 0;
  std::uint64_t at = 0;
  for (; k < count; ++k) {
    const std::uint16_t record_length = reader_->entry(first + k).value.record_length;
    if (at + record_length > same) break;
    matched_[first + k] = true;
    at += std::uint64_t{record_length} + 1;
  }
  next_ = first + k;
  for (; k < count && !matched_.empty(); ++k) {
    const format::IndexEntry entry = reader_->entry(first + k).value;
    compare_one(std::string_view(reinterpret_cast<const char*>(run_new_ + at), entry.record_length),
                entry.record_crc);
    at += std::uint64_t{entry.record_length} + 1;
  }
}

void OldCollection::compare_one(std::string_view record, std::uint16_t crc) {
  if (next_ < matched_.size()) {
    const format::IndexEntry entry = reader_->entry(next_).value;
    if (entry.record_length == record.size() && entry.record_crc == crc &&
        matches(next_, entry, record)) {
      matched_[next_++] = true;
      return;
    }
  }
  if (!matched_.empty() && !find_moved(record, crc) && !matched_.empty()) fresh(record);
}

bool OldCollection::matches(std::uint32_t number, std::string_view record) {
  return matches(number, reader_->entry(number).value, record);
}

bool OldCollection::matches(std::uint32_t number, const format::IndexEntry& entry,
                            std::string_view record) {
  const collection::Read<std::string_view> old = reader_->record(number, entry);
  if (old.fault) {
    damaged(old.fault);
    return false;
  }
  // The old records are compared in the file's order, a few hundred bytes
  // each: asked for two pages ahead, as the processor's own read-ahead
  // stops at the end of a page. Never a fault, wherever it points.
  const auto at = reinterpret_cast<std::uintptr_t>(old.value.data());
  for (std::uintptr_t ahead = 8192; ahead < 8192 + 3 * 64; ahead += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(at + ahead));
  }
  return old.value == record;
}

bool OldCollection::find_moved(std::string_view record, std::uint16_t crc) {
  if (!by_sum_made_) {
    by_sum_made_ = true;
    by_sum_.reserve(matched_.size());
    for (std::uint32_t n = 0; n < matched_.size(); ++n) {
      const format::IndexEntry entry = reader_->entry(n).value;
      by_sum_.emplace(sum_of(entry.record_length, entry.record_crc), n);
    }
  }
  auto [first, last] = by_sum_.equal_range(sum_of(record.size(), crc));
  // One not matched yet first: a tagline the source holds twice matches
  // both of the old file's copies.
  std::optional<std::uint32_t> again;
  for (auto at = first; at != last; ++at) {
    const std::uint32_t n = at->second;
    if (matched_[n]) {
      if (!again || n < *again) again = n;
      continue;
    }
    if (matches(n, record)) {
      matched_[n] = true;
      next_ = n + 1;
      return true;
    }
    if (matched_.empty()) return false;
  }
  if (again && matches(*again, record)) {
    next_ = *again + 1;
    return true;
  }
  return false;
}

void OldCollection::fresh(std::string_view record) {
  fresh_keys_.insert(collection::tagline_key(record));
}

Dropped OldCollection::dropped() {
  compare_run();
  Dropped found = compare_rest();
  // Said only of the file's own bytes: one cut short under the compare is
  // a read that failed, whatever the compare made of it.
  if (bytes_ && error_ == 0) error_ = bytes_->found_cut_short();
  if (error_ != 0) found = {};
  // Read no more: closed before the new file takes its place.
  reader_.reset();
  bytes_.reset();
  return found;
}

Dropped OldCollection::compare_rest() {
  if (!compared_ || error_ != 0) return {};
  if (!damage_.empty()) return {damage_, 0};
  // The keys of the old records that match no new one and no new key.
  std::unordered_set<std::string> missing;
  auto record_key = [&](std::uint32_t n, std::string& key) {
    const format::IndexEntry entry = reader_->entry(n).value;
    const collection::Read<std::string_view> old = reader_->record(n, entry);
    if (old.fault) {
      damaged(old.fault);
      return false;
    }
    key = collection::tagline_key(old.value);
    return true;
  };
  const std::vector<bool> matched = matched_;
  std::string key;
  for (std::uint32_t n = 0; n < matched.size(); ++n) {
    if (matched[n]) continue;
    if (!record_key(n, key)) return {damage_, 0};
    if (!fresh_keys_.contains(key)) missing.insert(key);
  }
  // A record that matched is a new one too: its key may be one of those.
  for (std::uint32_t n = 0; n < matched.size() && !missing.empty(); ++n) {
    if (!matched[n]) continue;
    if (!record_key(n, key)) return {damage_, 0};
    missing.erase(key);
  }
  return {"", static_cast<std::uint32_t>(missing.size())};
}

std::string backup_name(const std::string& path, unsigned n) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string suffix = "~";
  if (n != 1) suffix += std::to_string(n);
  if (file.size() + suffix.size() > NAME_MAX) {
    const std::size_t dot = platform::extension_start(file);
    std::string base = file.substr(0, dot);
    const std::string extension = file.substr(dot);
    const std::size_t over = file.size() + suffix.size() - NAME_MAX;
    base.resize(base.size() > over ? base.size() - over : 0);
    // Not inside a UTF-8 character.
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) {
      base.pop_back();
    }
    if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0) base.pop_back();
    file = base + extension;
  }
  return directory + file + suffix;
}

int keep_beside(platform::FileSystem& files, const std::string& path, std::string& kept_as) {
  const platform::Result<platform::FileHandle> opened = files.open_read(path);
  if (!opened.ok()) return opened.error;
  // Closed however this ends, memory running out for a name included.
  struct Closing {
    platform::FileSystem& files;
    platform::FileHandle file;
    ~Closing() { files.close(file); }
  } closing{files, opened.value};
  std::string name;
  int error = EEXIST;
  unsigned n = 1;
  for (; n <= kMostBackups && error == EEXIST; ++n) {
    name = backup_name(path, n);
    error = files.link(opened.value, name);
  }
  if (links_refused(error)) {
    // Copied under a temporary name and named only once whole and synced:
    // a cut or a failure while it is written never leaves a part under a
    // backup's name. The name is taken only if free (under the
    // collection's lock, no other run of ours makes one meanwhile).
    const platform::Result<platform::FileInfo> info = files.info(opened.value);
    error = info.error;
    std::string part;
    if (error == 0) {
      part = platform::fresh_temporary_name(platform::directory_of(path));
      error = copy_into(files, opened.value, part, info.value.mode & 07777);
    }
    struct Removing {
      platform::FileSystem& files;
      std::string& part;
      ~Removing() {
        if (!part.empty()) files.remove(part);
      }
    } removing{files, part};
    if (error != 0) part.clear();  // copy_into removed it
    for (n = 1; error == 0 && n <= kMostBackups; ++n) {
      name = backup_name(path, n);
      const platform::Result<platform::FileInfo> taken = files.info(name);
      if (taken.ok()) continue;
      error = taken.error != ENOENT ? taken.error : files.rename(part, name);
      if (error == 0) part.clear();
      break;
    }
    if (error == 0 && !part.empty()) error = EEXIST;
  }
  // Handed over without a copy: the backup is there, and a copy could fail
  // for memory with no one left knowing its name.
  if (error == 0) kept_as.swap(name);
  return error;
}

}  // namespace quipset::converter
