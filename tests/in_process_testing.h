// Running the converter in this process, on a headless PC and through a
// file layer of the test's choosing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/files.h"
#include "console/pc.h"
#include "converter/run.h"
#include "testsupport/naming_file_system.h"

namespace quipset::robustness {

using testsupport::NamingFileSystem;

struct Conversion {
  int code = -1;
  std::string out;
  std::string err;
};

// Converts `source` in the current directory, headless, keys from /dev/null.
inline Conversion convert_in_process(const std::string& source, console::FileSystem& files) {
  static console::SystemClock clock;
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::unique_ptr<console::Pc> pc = console::open_headless_pc(clock, input);
  std::ostringstream out, err;
  Conversion conversion;
  conversion.code = converter::run_quillex({source}, *pc, files, out, err);
  pc.reset();
  ::close(input);
  conversion.out = out.str();
  conversion.err = err.str();
  return conversion;
}

}  // namespace quipset::robustness
