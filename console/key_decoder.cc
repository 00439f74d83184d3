#include "console/key_decoder.h"

#include <cstddef>

#include "text/utf8.h"

namespace quipset::console {
namespace {

constexpr char kEsc = 0x1B;

// No terminal sends a key sequence longer than this; a longer one is cut
// there, so a run of parameter bytes cannot hold back the keys behind it.
constexpr std::size_t kLongestSequence = 32;

// A key at the start of the buffer: its length, or 0 when the bytes end
// before the key does.
struct Found {
  std::size_t length = 0;
  KeyKind kind = KeyKind::kCharacter;
};

// Lengths below are 0 when the bytes end before the key does.
std::size_t utf8_length(std::string_view bytes) {
  const text::Utf8Front front = text::utf8_front(bytes);
  if (front.kind == text::Utf8Front::Kind::kShort) return 0;
  // A broken character: its lead byte is a key of its own and the byte
  // that broke it starts the next one.
  if (front.kind == text::Utf8Front::Kind::kBroken) return 1;
  return front.length;
}

// The end of a control sequence whose parameters start at `start` (just
// past ESC [): parameter and intermediate bytes up to one final byte.
std::size_t csi_length(std::string_view bytes, std::size_t start) {
  // The Linux console's F1 to F5 are ESC [ [ and one letter.
  if (start < bytes.size() && bytes[start] == '[') {
    return start + 1 < bytes.size() ? start + 2 : 0;
  }
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    // Anything that is neither a parameter nor an intermediate byte ends a
    // malformed sequence before it; so does excessive length.
    if (c < 0x20 || c > 0x3F || i >= kLongestSequence) return i;
  }
  return 0;
}

// The end of a sequence whose ESC is at `at`, introduced by '[' or 'O'.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  if (bytes[at + 1] == '[') return csi_length(bytes, at + 2);
  // SS3: exactly one byte follows.
  return at + 2 < bytes.size() ? at + 3 : 0;
}

Found find_key(std::string_view bytes) {
  if (bytes[0] != kEsc) return {utf8_length(bytes), KeyKind::kCharacter};
  if (bytes.size() < 2) return {0, KeyKind::kEscape};
  const char second = bytes[1];
  if (second == '[' || second == 'O') return {sequence_length(bytes, 0), KeyKind::kSequence};
  if (second == kEsc) {
    // ESC ESC [ A is how some terminals send Alt with an arrow.
    if (bytes.size() < 3) return {0, KeyKind::kAlt};
    if (bytes[2] == '[' || bytes[2] == 'O') return {sequence_length(bytes, 1), KeyKind::kAlt};
    return {2, KeyKind::kAlt};
  }
  const std::size_t character = utf8_length(bytes.substr(1));
  return {character == 0 ? 0 : 1 + character, KeyKind::kAlt};
}

}  // namespace

std::optional<Key> KeyDecoder::next() {
  if (buffer_.empty()) return std::nullopt;
  const Found found = find_key(buffer_);
  if (found.length == 0) return std::nullopt;
  Key key{found.kind, buffer_.substr(0, found.length)};
  buffer_.erase(0, found.length);
  return key;
}

std::optional<Key> KeyDecoder::expire() {
  if (std::optional<Key> key = next()) return key;
  if (buffer_.empty()) return std::nullopt;
  Key key{buffer_[0] == kEsc ? KeyKind::kEscape : KeyKind::kCharacter, std::move(buffer_)};
  buffer_.clear();
  return key;
}

}  // namespace quipset::console
