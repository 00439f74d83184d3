// The usage log: BOOT.LOG in the current directory, one record of the date
// and time of the last run, shared by every Quipset file and both methods.
#pragma once

#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/console.h"
#include "platform/files.h"

namespace quipset::bootshow {

inline constexpr std::string_view kUsageLogName = "BOOT.LOG";
inline constexpr char kDateTimeSeparator = '\xFE';

// "dd-mm-yyyy", 0xFE, "hh:mm": 16 bytes for a four-digit year.
std::string usage_record(const console::LocalTime& time);

// The last-use text for a log's bytes: the date part, " at ", the time part
// after the first 0xFE, " hours.". A log without 0xFE is all date part.
std::string last_use_text(std::string_view log);

// Writes the last-use text of BOOT.LOG at the console cursor in the current
// colours, or "[NO LOG FILE PRESENT]" when the log cannot be read. The text
// is cut at the end of the cursor's row, and the bytes the console would act
// on (CR, LF, BEL) are shown as glyphs: a damaged log cannot leave its row.
void show_last_use(console::Console& console, platform::FileSystem& files);

// Replaces BOOT.LOG with the record of `time`. Returns an errno value.
int write_usage_log(platform::FileSystem& files, const console::LocalTime& time);

}  // namespace quipset::bootshow
