/*
 * Turns a saved text screen into SVG. The reader hands back an error or a size in ScreenDump, and
 * the command checks both before it draws.
 */
#include "companion/shot.h"

#include <memory>

#include "collection/file_bytes.h"
#include "picture/screen_svg.h"

namespace quipset::companion {

ScreenDump read_screen_dump(platform::FileSystem& files, const std::string& path) {
  ScreenDump dump;
  platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
      collection::FileBytes::open(files, path);
  if (!bytes.ok()) {
    dump.error = bytes.error;
    return dump;
  }
  dump.size = bytes.value->size();
  // At any other size error stays 0 and cells stay zeroed, so a caller must compare size before
  // using cells.
  if (dump.size == console::kScreenBytes) dump.error = bytes.value->read_at(0, dump.cells);
  return dump;
}

ExitCode shot_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  const std::string& path = args.operands[0];
  ScreenDump dump = read_screen_dump(cx.files, path);
  // Checked before size: a failed open leaves size at 0 and would otherwise be reported as a
  // 0-byte file.
  if (dump.error != 0) return cx.report.fail(path, collection::error_text(dump.error));
  if (dump.size != console::kScreenBytes) {
    return cx.report.fail(
        path, "expected a screen dump of 4000 bytes, found " + std::to_string(dump.size) + " bytes",
        kNegative);
  }
  cx.out << picture::screen_svg(dump.cells);
  return kSuccess;
}

}  // namespace quipset::companion
