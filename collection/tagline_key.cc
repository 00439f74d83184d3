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

// The hash weighs each byte of the key by a random number for its place in
// the key, so that no byte's weight waits for the hash of the bytes before
// it: a sum of products, a few operations a byte without a branch.
constexpr std::size_t kWeights = 1024;
constexpr std::array<std::uint64_t, kWeights> kWeight = [] {
  std::array<std::uint64_t, kWeights> table{};
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint64_t& weight : table) {
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    weight = z ^ (z >> 31);
  }
  return table;
}();

std::uint64_t finish(std::uint64_t h, std::uint64_t length) {
  h ^= length * 0xFF51AFD7ED558CCDu;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 33);
}

}  // namespace

std::uint64_t tagline_key_hash(std::string_view record) {
  // The key's bytes are its words' letters and one blank between words:
  // each letter counts as its key byte + 1, each blank as 1, at its place
  // in the key.
  std::uint64_t h = 0, at = 0, in_word = 0;
  for (const char c : record) {
    const std::uint64_t k = static_cast<std::uint8_t>(key_byte(c));
    const std::uint64_t letter = k != 0;
    const std::uint64_t blank = letter & ~in_word & (at != 0);
    h += blank * kWeight[at % kWeights];
    h += letter * (k + 1) * kWeight[(at + blank) % kWeights];
    at += blank + letter;
    in_word = letter;
  }
  if (at != 0) return finish(h, at);
  // No word: the key is the record itself.
  for (std::size_t i = 0; i < record.size(); ++i) {
    h += (static_cast<std::uint8_t>(record[i]) + 1u) * kWeight[i % kWeights];
  }
  return ~finish(h, record.size());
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
