#include "converter/old_collection.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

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

// While a window of the old file is mapped, a page of it wholly past the
// file's end (the file cut short by another program since it was opened)
// faults with SIGBUS where a read would fail. The handler puts a page of
// zeros where that page was, so that the access goes on, and marks the
// mapping cut short: whatever the compare made of the bytes from then on is
// thrown away, and it ends as a read that failed. Installed only while a
// window is mapped (one at a time: the program has one thread); a SIGBUS of
// another address, or one another process sends, goes where it went before.
namespace bus_errors {

std::atomic<std::uintptr_t> watched_from{0};
std::atomic<std::uintptr_t> watched_to{0};
std::atomic<std::uintptr_t> page_size{4096};
volatile std::sig_atomic_t faulted = 0;
struct sigaction before;
bool installed = false;

void on_bus_error(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0 && at >= watched_from.load() && at < watched_to.load()) {
    const std::uintptr_t page = page_size.load();
    void* zeros = ::mmap(reinterpret_cast<void*>(at - at % page), page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      faulted = 1;
      errno = saved_errno;
      return;
    }
  }
  // Not the mapping's: as though this handler were not there. A fault comes
  // again as the access is made again; a signal sent is sent again.
  ::sigaction(SIGBUS, &before, nullptr);
  if (info->si_code <= 0) ::raise(signal);
  errno = saved_errno;
}

// Watches the `size` bytes at `from`, the window mapped now.
void watch(const std::uint8_t* from, std::size_t size) {
  if (!installed) {
    page_size.store(platform::mapping_alignment());
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &before) == 0;
  }
  watched_from.store(reinterpret_cast<std::uintptr_t>(from));
  watched_to.store(reinterpret_cast<std::uintptr_t>(from) + size);
}

// No window mapped any more: the handler before is back.
void stop() {
  watched_from.store(0);
  watched_to.store(0);
  if (installed) ::sigaction(SIGBUS, &before, nullptr);
  installed = false;
}

}  // namespace bus_errors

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

// The old file's bytes, read through `read` and, where the file layer
// maps files, mapped a window at a time from a second handle on the same
// file, the window moved on as the views go past it: records are compared
// where they lie, with no copy, and no more of the file is mapped at a time
// than the window (a page mapped counts as the process's memory). A window
// that fails to map leaves the rest to `read`.
class OldBytes final : public collection::ByteSource {
 public:
  OldBytes(platform::FileSystem& files, const std::string& path,
           std::unique_ptr<collection::FileBytes> read)
      : files_(files), read_(std::move(read)) {
    const platform::FileInfo& info = read_->info();
    // Any view must fit inside a window from the page it starts in.
    if (!files.maps_files() || !info.regular || info.size == 0 ||
        platform::mapping_alignment() > kWindow - kLongestView) {
      return;
    }
    const platform::Result<platform::FileHandle> handle = files.open_read(path);
    if (!handle.ok()) return;
    handle_ = handle.value;
    const platform::Result<platform::FileInfo> again = files.info(handle_);
    mapping_ = again.ok() && platform::same_file(again.value, info) &&
               again.value.size == info.size && map_from(0) == 0;
  }
  ~OldBytes() override {
    unmap();
    if (handle_ >= 0) files_.close(handle_);
  }
  OldBytes(const OldBytes&) = delete;
  OldBytes& operator=(const OldBytes&) = delete;

  std::uint64_t size() const override { return read_->size(); }

  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!mapping_) return read_->read_at(offset, out);
    if (offset > size() || out.size() > size() - offset) return EINVAL;
    while (!out.empty()) {
      const std::size_t n = std::min(out.size(), kLongestView);
      const platform::Result<std::string_view> bytes = view(offset, n);
      if (!bytes.ok()) return bytes.error;
      std::memcpy(out.data(), bytes.value.data(), n);
      out = out.subspan(n);
      offset += n;
    }
    return 0;
  }

  platform::Result<std::string_view> view(std::uint64_t offset, std::size_t length) override {
    if (mapping_ && (offset < from_ || offset - from_ + length > mapped_)) {
      if (length > kLongestView || offset > size() || length > size() - offset) {
        return {{}, EINVAL};
      }
      mapping_ = map_from(offset, length) == 0;
    }
    if (!mapping_) return read_->view(offset, length);
    return {std::string_view(reinterpret_cast<const char*>(window_) + (offset - from_), length), 0};
  }

  // Whether a page mapped has faulted, as a page wholly past the file's end
  // does once the file is cut short under the mapping: looked at for every
  // record.
  bool faulted() const { return mapped_once_ && bus_errors::faulted; }
  // EIO once the file is found cut short under a window mapped (a page of
  // it faulted, or the file is shorter now than at the open: the bytes of
  // its last page past the end read as zeros), else 0. What the mapping
  // showed since may not be the file's bytes; reads say their own failures.
  int found_cut_short() {
    if (!mapped_once_) return 0;
    if (bus_errors::faulted) return EIO;
    const platform::Result<platform::FileInfo> now = files_.info(handle_);
    if (!now.ok()) return now.error;
    return now.value.size < size() ? EIO : 0;
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;

  // Maps a window that holds the view at `offset`: from the page it lies
  // in, or where the views go back (records moved), up to the page after
  // it, so that the views before it fall in the window too.
  int map_from(std::uint64_t offset, std::size_t view_length = 0) {
    const std::size_t page = platform::mapping_alignment();
    std::uint64_t start = offset;
    if (window_ && offset < from_) {
      const std::uint64_t end = offset + view_length;
      start = end > kWindow - page ? end - (kWindow - page) : 0;
    }
    unmap();
    const std::uint64_t from = start - start % page;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size() - from));
    const platform::Result<const std::uint8_t*> mapped = files_.map_read(handle_, from, length);
    if (!mapped.ok()) return mapped.error;
    if (!mapped_once_) bus_errors::faulted = 0;
    mapped_once_ = true;
    window_ = mapped.value;
    from_ = from;
    mapped_ = length;
    bus_errors::watch(window_, mapped_);
    return 0;
  }

  void unmap() {
    if (!window_) return;
    bus_errors::stop();
    files_.unmap(window_, mapped_);
    window_ = nullptr;
    mapped_ = 0;
  }

  platform::FileSystem& files_;
  const std::unique_ptr<collection::FileBytes> read_;
  platform::FileHandle handle_ = -1;
  bool mapping_ = false;
  bool mapped_once_ = false;
  const std::uint8_t* window_ = nullptr;
  std::uint64_t from_ = 0;
  std::size_t mapped_ = 0;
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
