// The second pass: reads the source again and writes the Quipset file, a
// header, the index and one record per tagline, under a temporary name
// that replaces the destination only once the file is complete.
#pragma once

#include <cstdint>
#include <string>

#include "converter/old_collection.h"
#include "converter/screen.h"
#include "platform/files.h"

namespace quipset::converter {

struct WriteJob {
  std::string source_path;
  std::string destination_path;
  std::string destination_name;  // as shown on the screen
  std::uint64_t file_size = 0;   // as found before the scan
  std::string author_signature;
  std::uint32_t tagline_count = 0;  // 1 to 65535, as the scan counted
};

struct WriteResult {
  std::uint64_t bytes_saved = 0;
  std::uint32_t taglines_saved = 0;
  bool utf8 = false;  // a record's line holds UTF-8 (see holds_utf8)
  // What the replaced collection held that the new one lacks, and the name
  // it was kept under if so.
  Dropped dropped;
  std::string kept_as;
};

// Ends the run through io_check on any failure, and also when the source is
// no longer what the scan saw; the destination is then left as it was. A
// collection replaced that holds taglines the new one lacks, or that is
// damaged, is kept beside it first.
WriteResult write_quipset(const WriteJob& job, platform::FileSystem& files, Screen& screen);

}  // namespace quipset::converter
