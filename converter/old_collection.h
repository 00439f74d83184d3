// The collection a run replaces, held up against the records written in its
// place: which of its taglines the new file lacks, by the key duplicates
// are found by, so that a rebuild never drops a tagline without saying so.
//
// Most records of a rebuild are the old ones byte for byte, in the same
// order; each new record is compared with the old record after the last one
// matched, and the old index (length and CRC) finds a moved one. Keys are
// made only of the records that match nothing, so a rebuild that changes
// little reads the old file once and makes few keys. The old file is
// mapped a window at a time where the file layer maps files, and read
// where it does not; a file another program cuts short as it is compared
// fails as a read of it would, mapped or read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/quipset_reader.h"
#include "platform/files.h"

namespace quipset::converter {

class OldBytes;

// What the old collection holds that the new one does not.
struct Dropped {
  // The old file is not a sound collection (or could not be read): what is
  // wrong with it, as quipset words it. It is kept whatever it holds.
  std::string damage;
  // The taglines only the old file holds, one for each key.
  std::uint32_t taglines = 0;
  bool keep() const { return !damage.empty() || taglines != 0; }
};

class OldCollection {
 public:
  // Nothing is compared unless `there` (the destination as found) is a
  // regular file.
  OldCollection(platform::FileSystem& files, const std::string& path, bool there);
  ~OldCollection();
  OldCollection(const OldCollection&) = delete;
  OldCollection& operator=(const OldCollection&) = delete;

  bool compared() const { return compared_; }
  // The errno value of a read of the old file that failed, else 0: the old
  // file is then neither compared nor kept, and the run ends.
  int error() const { return error_; }

  // The bytes of the record being written that leave the stage before its
  // end, in order.
  void record_part(std::span<const std::uint8_t> bytes);
  // The record written (its bytes after the mark: those given to
  // record_part, then `last`) and its CRC. `last` is read until
  // stage_leaving() or dropped(): records that follow the old ones in
  // order, each given right after the one before and its mark, are
  // compared with the old file's bytes in one go.
  void record_written(std::span<const std::uint8_t> last, std::uint16_t crc);
  // The bytes given to record_written are about to change.
  void stage_leaving() { compare_run(); }

  // Once every record is written; the old file is closed.
  Dropped dropped();

 private:
  Dropped compare_rest();
  // One record, compared with the old record after the last matched, else
  // looked up among them.
  void compare_one(std::string_view record, std::uint16_t crc);
  // Compares the run of records held back with the old bytes they stand
  // for; from the first that differs on, one at a time.
  void compare_run();
  // Holds the record back in the run when it follows it, old and new.
  bool extend_run(std::span<const std::uint8_t> record, std::uint16_t crc);
  bool matches(std::uint32_t number, std::string_view record);
  bool matches(std::uint32_t number, const format::IndexEntry& entry, std::string_view record);
  void fresh(std::string_view record);
  // Looks the record up among the old ones by its length and CRC.
  bool find_moved(std::string_view record, std::uint16_t crc);
  void damaged(const collection::Fault& fault);

  bool compared_ = false;
  int error_ = 0;
  std::unique_ptr<OldBytes> bytes_;
  std::optional<collection::QuipsetReader> reader_;
  std::string damage_;
  std::vector<bool> matched_;
  std::uint32_t next_ = 0;  // the old record after the last matched in order
  std::string parts_;
  // The records held back for compare_run: the old records from run_from_
  // on, run_count_ of them, laid out as the new ones are from run_new_ on,
  // each after the one before and its mark; their bytes after the first
  // mark run from the old file's offset run_old_from_ to run_old_to_.
  std::uint32_t run_from_ = 0;
  std::uint32_t run_count_ = 0;
  const std::uint8_t* run_new_ = nullptr;
  const std::uint8_t* run_new_to_ = nullptr;
  std::uint64_t run_old_from_ = 0;
  std::uint64_t run_old_to_ = 0;
  // The old records by length and CRC, made at the first record out of
  // order.
  std::unordered_multimap<std::uint32_t, std::uint32_t> by_sum_;
  bool by_sum_made_ = false;
  // The keys of the new records that are no old record.
  std::unordered_set<std::string> fresh_keys_;
};

// Keeps the file `path` under a name of its own beside it, never one in
// use: `path` + "~", else + "~2", "~3" and on. A hard link where the file
// system makes them, else a copy. Returns 0 or an errno value; the name in
// `kept_as`.
int keep_beside(platform::FileSystem& files, const std::string& path, std::string& kept_as);

// The name keep_beside tries `n`-th (from 1): cut before its extension when
// the file name would be longer than the file system takes.
std::string backup_name(const std::string& path, unsigned n);

}  // namespace quipset::converter
