// `quipset shot DUMP`: a screen dump (QUIPSET_SCREEN_DUMP's 4000 bytes) as
// the SVG picture picture/screen_svg.h draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "companion/commands.h"
#include "console/text_memory.h"
#include "platform/files.h"

namespace quipset::companion {

// The screen dump at `path`. Its size is looked at before anything is
// read, so a file of any other size costs no read at all.
struct ScreenDump {
  int error = 0;           // an errno value, or kNotRegularFile
  std::uint64_t size = 0;  // the file's size; the dump is read only when it is kScreenBytes
  std::array<std::uint8_t, console::kScreenBytes> cells{};
};
ScreenDump read_screen_dump(platform::FileSystem& files, const std::string& path);

// `quipset shot`, from its row of the command table.
ExitCode shot_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
