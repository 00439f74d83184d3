/*
 * Two paths meet at BOOT.LOG in the current directory. Showing reads the file, joins its two parts
 * into a sentence and writes that into what is left of the cursor's row; writing formats the time
 * and replaces the whole file. A run that wants the previous use on screen must show it before it
 * writes, as the old record is then gone.
 */
#include "bootshow/usage_log.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "console/text_memory.h"
#include "platform/replacement_file.h"

namespace quipset::bootshow {
namespace {

// More than any row can show after "Last used on ": the rest of a longer
// log is never read.
constexpr std::size_t kLogReadLimit = console::kColumns;

// An empty log gives an empty string, not nullopt. A read that fails part way drops the bytes
// already got.
std::optional<std::string> read_log(platform::FileSystem& files) {
  platform::Result<platform::FileHandle> opened = files.open_read(std::string(kUsageLogName));
  if (!opened.ok()) return std::nullopt;
  std::string log;
  std::array<std::uint8_t, kLogReadLimit> buffer;
  bool readable = true;
  while (log.size() < kLogReadLimit) {
    // Asking only for the room left keeps the log within the limit, however the reads are split.
    platform::Result<std::size_t> got =
        files.read(opened.value, std::span(buffer).first(kLogReadLimit - log.size()));
    if (!got.ok()) readable = false;
    if (!got.ok() || got.value == 0) break;
    log.append(reinterpret_cast<const char*>(buffer.data()), got.value);
  }
  files.close(opened.value);
  if (!readable) return std::nullopt;
  return log;
}

bool console_acts_on(char c) { return c == '\r' || c == '\n' || c == '\a'; }

// Writes at the cursor, one cell per byte, never past the end of its row.
void write_within_row(console::Console& console, std::string_view text) {
  const int row = console.cursor().row;
  int column = console.cursor().column;
  // Columns count from 1, hence the + 1: from column 34 of 80, 47 bytes fit.
  text = text.substr(0, static_cast<std::size_t>(console::kColumns - column + 1));
  while (!text.empty()) {
    if (console_acts_on(text.front())) {
      // Set straight into memory, the byte skips the console's handling, so the cursor has to be
      // moved by hand.
      console.memory().set_cell(console::cell_of(console::Position(column, row)),
                                static_cast<std::uint8_t>(text.front()), console.attribute());
      text.remove_prefix(1);
      ++column;
      console.move_cursor(console::Position(column, row));
      continue;
    }
    std::size_t plain = 0;
    while (plain < text.size() && !console_acts_on(text[plain])) ++plain;
    console.write_text(text.substr(0, plain));
    text.remove_prefix(plain);
    column += static_cast<int>(plain);
  }
}

}  // namespace

std::string usage_record(const console::LocalTime& time) {
  // Five ints of at most 11 characters, four separators and the NUL need 60 bytes.
  char record[64];
  std::snprintf(record, sizeof record, "%1.2d-%1.2d-%1.2d%c%1.2d:%1.2d", time.day, time.month,
                time.year, kDateTimeSeparator, time.hour, time.minute);
  return record;
}

std::string last_use_text(std::string_view log) {
  std::size_t separator = log.find(kDateTimeSeparator);
  std::string text(log.substr(0, separator));
  text += " at ";
  // Without the test, npos + 1 would wrap to 0 and the whole log would appear twice.
  if (separator != std::string_view::npos) text += log.substr(separator + 1);
  text += " hours.";
  return text;
}

void show_last_use(console::Console& console, platform::FileSystem& files) {
  std::optional<std::string> log = read_log(files);
  write_within_row(console, log ? last_use_text(*log) : "[NO LOG FILE PRESENT]");
}

int write_usage_log(platform::FileSystem& files, const console::LocalTime& time) {
  platform::ReplacementFile log(files, std::string(kUsageLogName));
  std::string record = usage_record(time);
  int error = log.open();
  if (error == 0)
    error =
        log.write(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  // Committed only once the whole record is written; the first error is the one returned.
  if (error == 0) error = log.commit(platform::Durability::kOldOrNew);
  return error;
}

}  // namespace quipset::bootshow
