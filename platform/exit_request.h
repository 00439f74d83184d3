// Ending the process is modelled as a value: deep failures throw an
// ExitRequest, the program's run function catches it and returns the code,
// and only main turns that into the process's exit, after every guard (the
// terminal restore above all) has run.
#pragma once

namespace quipset::platform {

struct ExitRequest {
  int code;
};

}  // namespace quipset::platform
