// The second pass: reads the source again and writes the Quipset file, a
// header, the index and one record per tagline, under a temporary name
// that replaces the destination only once the file is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "converter/old_collection.h"
#include "converter/scan.h"
#include "converter/screen.h"
#include "platform/files.h"

namespace quipset::converter {

struct WriteResult {
  std::uint64_t bytes_saved = 0;
  std::uint32_t taglines_saved = 0;
  Utf8Finding utf8;  // of the records' lines
  // What the replaced collection held that the new one lacks, and the name
  // it was kept under if so.
  Dropped dropped;
  std::string kept_as;
  // An error of putting the new file in place that came once it was there
  // (the directory not synced): the run's failure, the new file kept, and
  // the old one too where it was kept beside it.
  int late_error = 0;
};

struct WriteJob {
  std::string source_path;
  std::string destination_path;
  std::string destination_name;  // as shown on the screen
  std::uint64_t file_size = 0;   // as found before the scan
  std::string author_signature;
  std::uint32_t tagline_count = 0;  // 1 to 65535, as the scan counted
  // Called with what the write did (the old file kept beside, when it is)
  // just before the new file takes the destination's place: what the run
  // says of a success is made there, so that memory running out for it
  // still replaces nothing.
  std::function<void(const WriteResult&)> before_install;
};

// Ends the run through io_check on any failure, and also when the source is
// no longer what the scan saw; the destination is then left as it was, with
// no backup beside it. A collection replaced that holds taglines the new one
// lacks, or that is damaged, is kept beside it first. A failure once the new
// file is in place is returned as late_error.
WriteResult write_quipset(const WriteJob& job, platform::FileSystem& files, Screen& screen);

}  // namespace quipset::converter
