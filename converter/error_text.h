// I/O errors as the converter reports them: the operating system's error
// number is mapped onto the DOS error number its users know, with that
// number's text; an error with no DOS counterpart keeps its own number and
// reads "Unknown error . . .".
#pragma once

#include <string_view>

namespace quipset::converter {

// The text of a DOS error number (the file layer's 100 and 101 and the
// critical errors 150 to 162 included).
std::string_view error_text(int dos_error);

// Whether the failing operation was reading (the source) or writing (the
// destination): decides how a plain I/O error is numbered.
enum class Direction { kReading, kWriting };

struct ReportedError {
  int number;
  std::string_view text;
};

ReportedError report_error(int errno_value, Direction direction);

}  // namespace quipset::converter
