/*
 * Pins the errno mapping with a table of cases and the text lookup with single numbers. The first
 * test goes through report_error, so it covers number, direction and wording together. The second
 * calls error_text directly and so reaches texts such as those of 151 and 155, which no errno
 * value maps to.
 */
#include "converter/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quipset::converter {
namespace {

TEST(ReportError, MapsSystemErrorsOntoDosNumbers) {
  struct Case {
    int error;
    Direction direction;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, Direction::kReading, 2, "File not found"},
      {ENOTDIR, Direction::kReading, 3, "Path not found"},
      {EMFILE, Direction::kReading, 4, "Too many open files"},
      {ENFILE, Direction::kWriting, 4, "Too many open files"},
      {EACCES, Direction::kWriting, 5, "File access denied"},
      {EPERM, Direction::kWriting, 5, "File access denied"},
      {EROFS, Direction::kWriting, 5, "File access denied"},
      {EISDIR, Direction::kReading, 5, "File access denied"},
      {EBADF, Direction::kReading, 6, "Invalid file handle"},
      {EIO, Direction::kReading, 100, "Disk read error"},
      {EIO, Direction::kWriting, 101, "Disk write error"},
      {ENOSPC, Direction::kWriting, 101, "Disk write error"},
      {EDQUOT, Direction::kWriting, 101, "Disk write error"},
      {EFBIG, Direction::kWriting, 101, "Disk write error"},
      // DOS's number for insufficient memory, which has no text of its own.
      {ENOMEM, Direction::kReading, 8, "Unknown error . . ."},
      {ENOMEM, Direction::kWriting, 8, "Unknown error . . ."},
      // No DOS counterpart: its own number, and never the text some DOS
      // error of the same number would have (EINTR is 4 on Linux).
      {ELOOP, Direction::kReading, ELOOP, "Unknown error . . ."},
      {EINTR, Direction::kReading, EINTR, "Unknown error . . ."},
  };
  for (const Case& c : cases) {
    // Names the errno value in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.error);
    ReportedError reported = report_error(c.error, c.direction);
    EXPECT_EQ(reported.number, c.number);
    // One side is a string_view, so the texts are compared by content and not by address.
    EXPECT_EQ(reported.text, c.text);
  }
}

TEST(ErrorText, KnowsTheDosNumbersAndNothingElse) {
  // 18 shares its text with 2, and dos_number never returns it, so it is checked here.
  EXPECT_EQ(error_text(18), "File not found");
  EXPECT_EQ(error_text(15), "Invalid drive number");
  EXPECT_EQ(error_text(12), "Invalid file access code");
  EXPECT_EQ(error_text(151), "Unknown unit");
  EXPECT_EQ(error_text(155), "Bad drive request structure length");
  EXPECT_EQ(error_text(162), "Hardware failure");
  // These sit at the edges of the known numbers and in their gaps: 99 and 102 surround 100 and
  // 101, while 153 and 159 lie between numbers that have a text.
  for (int unknown : {0, 1, 7, 99, 102, 150, 153, 159, 163}) {
    EXPECT_EQ(error_text(unknown), "Unknown error . . .") << unknown;
  }
}

}  // namespace
}  // namespace quipset::converter
