// Helpers for the converter's tests: a temporary directory, whole-file
// reads and writes and the text a screen shows, shared with the other
// folders' tests.
#pragma once

#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::converter::testing {

using testsupport::read_file;
using testsupport::screen_image;
using testsupport::screen_text;
using testsupport::TempDir;
using testsupport::without_trailing_blanks;
using testsupport::write_file;

}  // namespace quipset::converter::testing
