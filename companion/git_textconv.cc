#include "companion/git_textconv.h"

#include <algorithm>
#include <memory>

#include "collection/glyph_text.h"
#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "format/layout.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Text goes out a block at a time: a collection of any size takes the
// same memory.
constexpr std::size_t kBlock = 64 * 1024;

// The banner's lines as a listing of the file shows them: its text up to
// the Ctrl-Z that ends it, the BELs that ring drawn as nothing, each line
// as glyphs, blank lines left out.
void append_banner_lines(std::string& out, const format::Header& header) {
  std::string_view banner(reinterpret_cast<const char*>(header.banner.data()),
                          format::kBannerTextLimit);
  banner = banner.substr(0, banner.find('\x1A'));
  std::string text;
  std::copy_if(banner.begin(), banner.end(), std::back_inserter(text),
               [](char c) { return c != '\a'; });
  std::string lines;
  collection::append_glyph_lines(lines, text);
  std::string_view rest = lines;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    out += "banner: ";
    out += line;
    out += '\n';
  }
}

}  // namespace

std::string diff_separator(std::uint32_t number) {
  return "----- tagline " + std::to_string(number) + "\n";
}

Outcome<void> write_diff_text(collection::ByteSource& bytes, std::ostream& out) {
  collection::QuipsetReader reader(bytes);
  collection::Fault fault = reader.open();
  if (!fault) fault = reader.read_index();
  if (!fault) fault = reader.check_records_inside();
  if (fault.trouble == collection::Trouble::kUnreadable)
    return Failure{kTrouble, reader.describe(fault)};
  if (fault) {
    out << "quipset: " << reader.describe(fault) << "\n";
    return {};
  }
  std::string text;
  append_banner_lines(text, reader.header());
  text += "author: ";
  text::append_cp437_to_utf8(text, reader.author().text);
  text += '\n';
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
    if (record.fault) return Failure{kTrouble, reader.describe(record.fault)};
    text += diff_separator(n);
    text += collection::tagline_utf8(record.value, {}, false);
    if (text.size() >= kBlock) {
      out << text;
      text.clear();
    }
  }
  out << text;
  return {};
}

ExitCode textconv_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  // The file is named as git gives it: a name of its own, not a collection's.
  const std::string& path = args.operands[0];
  platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
      collection::FileBytes::open(cx.files, path);
  if (!bytes.ok()) return cx.report.fail(path, collection::error_text(bytes.error));
  Outcome<void> written = write_diff_text(*bytes.value, cx.out);
  if (!written.ok()) return cx.report.fail(path, written.failure->reason, written.failure->code);
  return kSuccess;
}

}  // namespace quipset::companion
