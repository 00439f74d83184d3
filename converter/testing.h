// Helpers for the converter's tests: a temporary directory and whole-file
// reads and writes, shared with the other folders' tests.
#pragma once

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::converter::testing {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

}  // namespace quipset::converter::testing
