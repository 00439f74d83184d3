#include "collection/tagline_key.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A hash of bytes, eight at a time.
std::uint64_t hash_bytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  std::uint64_t h = seed ^ (size * 0x9E3779B97F4A7C15u);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 29;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, bytes + i, size - i);
  h = (h ^ word) * 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

}  // namespace

std::uint64_t tagline_key_hash(std::string_view record) {
  // The key is made with a 0 for the blank between words, every byte
  // stored and the count moved on past the ones that are no part of it: no
  // branch a byte. A record is at most 64 KiB; a longer text takes the heap.
  constexpr std::size_t kHeld = 64 * 1024;
  std::array<std::uint8_t, kHeld> held;
  std::vector<std::uint8_t> longer;
  std::uint8_t* key = held.data();
  if (record.size() > kHeld) {
    longer.resize(record.size());
    key = longer.data();
  }
  std::size_t size = 0;
  std::uint8_t before = 0;
  for (const char c : record) {
    const auto k = static_cast<std::uint8_t>(key_byte(c));
    key[size] = k;
    // A letter, or the first break after one.
    size += (k | before) != 0;
    before = k;
  }
  if (size != 0 && key[size - 1] == 0) --size;
  if (size != 0) return hash_bytes(key, size, 0);
  // No word: the key is the record itself.
  return hash_bytes(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(), ~0ull);
}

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
