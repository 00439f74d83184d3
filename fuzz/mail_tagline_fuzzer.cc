// Any bytes as a mail message through the reader of `quipset add
// --from-mail`, whole and in pieces. Both must give the same answer; a
// tagline taken is one to several lines of well-formed UTF-8, none holding
// a line end, the first and last not blank, within the reader's limit,
// each numbered with a line of the message, none before the last one's
// (an encoded line end makes two of one line); a
// refusal is a printable reason that says where or what.
//
// The first byte chooses the size of the pieces (1 to 64 bytes); the rest
// is the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/mail_tagline.h"
#include "text/utf8.h"

namespace {

using namespace quipset;
using fuzz::require;

bool well_formed_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto [c, length] = text::decode_utf8(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// As printable_name leaves a name: well-formed UTF-8 with no control
// character, C1 included.
bool printable(std::string_view bytes) {
  while (!bytes.empty()) {
    auto [c, length] = text::decode_utf8(bytes);
    if (length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

  const mail::Found<std::vector<std::string>> whole = mail::mail_tagline(message);
  mail::MailReader reader;
  for (std::size_t at = 0; at < message.size(); at += piece) reader.feed(message.substr(at, piece));
  const mail::Found<std::vector<std::string>> pieces = reader.finish();

  fuzz::ProgramRun context;
  context.code = whole.ok() ? 0 : 1;
  if (whole.ok()) {
    for (const std::string& line : whole.value) context.out += line + "\n";
  } else {
    context.err = whole.failure->reason;
  }
  require(whole.ok() == pieces.ok(), "pieces gave another answer than the whole", context);
  if (!whole.ok()) {
    const std::string& reason = whole.failure->reason;
    require(reason == pieces.failure->reason, "pieces gave another reason", context);
    require(printable(reason), "a reason that is not printable", context);
    require(reason.starts_with("line ") || reason.starts_with("no tagline: ") ||
                reason.starts_with("two "),
            "a reason that says neither where nor what", context);
    return 0;
  }
  require(whole.value == pieces.value, "pieces gave other lines", context);
  const std::vector<std::string>& lines = whole.value;
  require(!lines.empty(), "a tagline of no lines", context);
  require(!lines.front().empty() && !lines.back().empty(), "a blank first or last line", context);
  std::size_t bytes = 0;
  for (const std::string& line : lines) {
    bytes += line.size() + 1;
    require(line.find('\n') == std::string::npos, "a line holding a line end", context);
    require(!line.ends_with(' ') && !line.ends_with('\t') && !line.ends_with('\r'),
            "a line with a blank at its end", context);
    require(well_formed_utf8(line), "a line that is not UTF-8", context);
  }
  require(bytes <= mail::kMailTaglineLimit, "a tagline over the limit", context);
  const std::vector<std::uint64_t>& numbers = reader.line_numbers();
  require(numbers.size() == lines.size(), "not a line number for each line", context);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    require(numbers[i] >= (i == 0 ? 1 : numbers[i - 1]), "line numbers out of order", context);
  }
  return 0;
}
