/*
 * Translates an errno value into a DOS error number and its text in two steps: dos_number picks
 * the number and error_text looks up the wording. A zero from the first step means there is no
 * counterpart, and report_error then gives the errno value itself with the unknown text.
 */
#include "converter/error_text.h"

#include <cerrno>

namespace quipset::converter {
namespace {

constexpr std::string_view kUnknown = "Unknown error . . .";

// The DOS number of an errno value, or 0 when there is none.
int dos_number(int errno_value, Direction direction) {
  switch (errno_value) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;  // DOS's "insufficient memory"; the table has no text for it
    // The one case that depends on the direction.
    case EIO:
      return direction == Direction::kReading ? 100 : 101;
    // Running out of space, quota or allowed file size counts as a write error whatever the
    // direction.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return 0;
  }
}

}  // namespace

// The returned views point at string literals, so they stay valid for the whole run.
std::string_view error_text(int dos_error) {
  switch (dos_error) {
    case 2:
    case 18:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 6:
      return "Invalid file handle";
    case 12:
      return "Invalid file access code";
    case 15:
      return "Invalid drive number";
    case 100:
      return "Disk read error";
    case 101:
      return "Disk write error";
    case 151:
      return "Unknown unit";
    case 152:
      return "Drive not ready";
    case 154:
      return "CRC error in data";
    case 155:
      return "Bad drive request structure length";
    case 156:
      return "Disk seek error";
    case 157:
      return "Unknown media type";
    case 158:
      return "Sector not found";
    case 160:
      return "Device write default";
    case 161:
      return "Device read default";
    case 162:
      return "Hardware failure";
    default:
      return kUnknown;
  }
}

ReportedError report_error(int errno_value, Direction direction) {
  if (int dos = dos_number(errno_value, direction)) return {dos, error_text(dos)};
  // An unmapped value must not go through error_text: EXDEV is 18 on Linux, and 18 there reads
  // "File not found".
  return {errno_value, kUnknown};
}

}  // namespace quipset::converter
