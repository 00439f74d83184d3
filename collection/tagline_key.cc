#include "collection/tagline_key.h"

#include <array>
#include <cstdint>

namespace quipset::collection {
namespace {

// Each byte as it stands in a key: a letter in lower case, a digit or a
// byte above ASCII as it is, 0 for a break between words.
constexpr std::array<char, 256> kKeyBytes = [] {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || byte >= 0x80) {
      table[byte] = static_cast<char>(byte);
    } else if (byte >= 'A' && byte <= 'Z') {
      table[byte] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return table;
}();

char key_byte(char c) { return kKeyBytes[static_cast<std::uint8_t>(c)]; }

// What a key without words starts with: a byte no key of words holds.
constexpr char kNoWords = '\0';

}  // namespace

void append_tagline_key(std::string& key, std::string_view record) {
  const std::size_t start = key.size();
  bool in_word = false;
  for (const char c : record) {
    const char k = key_byte(c);
    if (k == 0) {
      in_word = false;
      continue;
    }
    if (!in_word && key.size() != start) key += ' ';
    in_word = true;
    key += k;
  }
  if (key.size() == start) {
    key += kNoWords;
    key.append(record);
  }
}

std::string tagline_key(std::string_view record) {
  std::string key;
  key.reserve(record.size() + 1);
  append_tagline_key(key, record);
  return key;
}

bool has_key(std::string_view record, std::string_view key) {
  if (key.starts_with(kNoWords)) return record == key.substr(1);
  std::size_t at = 0;
  bool in_word = false, any = false;
  for (const char c : record) {
    const char k = key_byte(c);
    if (k == 0) {
      in_word = false;
      continue;
    }
    if (!in_word && any) {
      if (at == key.size() || key[at] != ' ') return false;
      ++at;
    }
    in_word = any = true;
    if (at == key.size() || key[at] != k) return false;
    ++at;
  }
  return any && at == key.size();
}

}  // namespace quipset::collection
