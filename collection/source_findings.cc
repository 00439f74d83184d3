/*
 * Goes once through a line's bytes, sorts the odd ones into control bytes, BELs and UTF-8
 * sequences, and reports each kind that occurs. The findings come in that fixed order, whatever
 * their columns.
 */
#include "collection/source_findings.h"

#include "text/utf8.h"

namespace quipset::collection::source_findings_detail {
namespace {

constexpr std::uint8_t kBel = 0x07;

bool is_control(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

void look_at_unusual_bytes(std::string_view line, std::uint64_t line_number, bool bells_ring,
                           FindingReport& report) {
  std::size_t first_control = 0, controls = 0;
  std::size_t first_bell = 0, bells = 0;
  std::size_t first_utf8 = 0, utf8_length = 0, sequences = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(line[i]);
    // BEL is a control byte too, so this test must come first; when bells do not ring, it falls to
    // the next branch and counts there.
    if (c == kBel && bells_ring) {
      if (bells++ == 0) first_bell = i;
    } else if (is_control(c)) {
      if (controls++ == 0) first_control = i;
    } else if (c >= 0x80) {
      // With length 0 the byte starts no sequence and is passed over without a finding.
      if (std::size_t length = text::utf8_sequence_length(line.substr(i))) {
        if (sequences++ == 0) {
          first_utf8 = i;
          utf8_length = length;
        }
        // One less than the length, as the loop's own step adds the last 1.
        i += length - 1;
      }
    }
  }
  if (controls != 0) {
    report.found({FindingKind::kControlByte, line_number, first_control + 1, controls,
                  line.substr(first_control, 1)});
  }
  if (bells != 0) {
    report.found(
        {FindingKind::kBell, line_number, first_bell + 1, bells, line.substr(first_bell, 1)});
  }
  if (sequences != 0) {
    report.found({FindingKind::kUtf8, line_number, first_utf8 + 1, sequences,
                  line.substr(first_utf8, utf8_length)});
  }
}

}  // namespace quipset::collection::source_findings_detail
