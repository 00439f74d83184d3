#include "companion/import.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/source_rules.h"
#include "companion/command_output.h"
#include "companion/commands.h"
#include "companion/fortune.h"
#include "companion/open_collection.h"
#include "platform/printable_name.h"
#include "text/code_pages.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::companion {

using collection::FileBytes;

namespace {

using collection::error_text;

ExitCode import_source(CommandContext& cx, const std::string& path,
                       std::optional<text::Encoding> from, CommandOutput& output) {
  FileImport result = import_utf8_file(
      cx.files, path, from, [&] { cx.report.about(path, kCp437Note); },
      [&](const Refusal& refusal) {
        cx.report.at(path, refusal.line, refusal.column, what_is_refused(refusal));
      },
      [&](const Place& place) {
        cx.report.at(path, place.line, place.column, kWindows1252Warning);
      },
      [&](std::string_view bytes) { output.source(bytes); });
  if (result.error != 0) return cx.report.fail(path, error_text(result.error));
  if (result.changed) return cx.report.fail(path, "changed while it was read");
  if (result.refusals != 0) return kNegative;
  return output.commit(kSuccess);
}

ExitCode import_fortune(CommandContext& cx, const FortuneOptions& options,
                        const std::vector<std::string>& paths, CommandOutput& output) {
  FortuneImporter importer(options);
  bool unread = false;
  // Every file is looked at before any is read, so that one that cannot be
  // opened stops the import before a byte of the source goes out; the
  // source then goes out as it is made. The first files opened stay open
  // to be read, so that most imports open each file once; past them a
  // file is opened again to be read, so that any number of files takes
  // no more descriptors than these.
  constexpr std::size_t kKeptOpen = 64;
  std::vector<std::unique_ptr<FileBytes>> opened;
  opened.reserve(std::min(paths.size(), kKeptOpen));
  for (const std::string& path : paths) {
    platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(cx.files, path);
    if (!file.ok()) {
      cx.report.about(path, error_text(file.error));
      unread = true;
    } else if (opened.size() < kKeptOpen && !unread) {
      opened.push_back(std::move(file.value));
    }
  }
  bool streamed = false;
  if (!unread) {
    importer.stream_to([&](std::string_view bytes) {
      output.source(bytes);
      streamed = true;
    });
  }
  for (std::size_t i = 0; i < paths.size() && !unread; ++i) {
    const std::string& path = paths[i];
    int error = 0;
    if (i < opened.size()) {
      error = importer.add_file(*opened[i], path);
      opened[i].reset();  // read: closed
    } else {
      error = importer.add_file(cx.files, path);
    }
    if (error != 0) {
      cx.report.about(path, error_text(error));
      unread = true;
    }
  }
  if (unread) {
    // A file that opened and then could not be read to its end.
    if (streamed && output.to_standard_output()) {
      cx.report.note("the source written is cut short: every file must be readable");
    } else {
      cx.report.note("nothing imported: every file must be readable");
    }
    return kTrouble;
  }
  const FortuneImport& result = importer.result();
  // In the form compilers use (FILE:LINE: ...), so an editor can jump to
  // each; gathered into large writes, standard error being unbuffered.
  std::string said;
  for (const std::string& message : result.messages) {
    said += message;
    said += '\n';
    if (said.size() >= 64 * 1024) {
      cx.err << said;
      said.clear();
    }
  }
  cx.err << said;
  if (result.taglines == 0) {
    cx.report.note("no entry to import; no source written");
    return kNegative;
  }
  output.source(result.source);
  return output.commit(kSuccess);
}

}  // namespace

ExitCode import_command(CommandContext& cx, const Command&, const Arguments& options) {
  const std::vector<std::string>& paths = options.operands;
  const bool fortune = options.has("--fortune"), lines = options.has("--lines");
  if (fortune && lines) return cx.usage_error("takes --fortune or --lines, not both");
  if (!fortune && !lines) {
    if (options.has("--keep-long") || options.has("--author")) {
      return cx.usage_error("--author and --keep-long go with --fortune or --lines");
    }
    if (paths.size() != 1) return cx.usage_error("needs exactly one file");
  } else if (paths.empty()) {
    return cx.usage_error(std::string(lines ? "--lines" : "--fortune") +
                          " needs at least one file");
  }
  std::optional<text::Encoding> from;
  if (options.has("--from")) from = text::encoding_named(options.text("--from"));
  CommandOutput output(cx, options.text("-o"));
  if (output.refused(paths)) return kTrouble;
  if (!fortune && !lines) return import_source(cx, paths[0], from, output);
  FortuneOptions form;
  form.from = from;
  if (options.has("--author")) form.author = options.text("--author");
  form.keep_long = options.has("--keep-long");
  form.lines = lines;
  return import_fortune(cx, form, paths, output);
}

}  // namespace quipset::companion
