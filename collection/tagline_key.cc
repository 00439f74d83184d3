#include "collection/tagline_key.h"

namespace quipset::collection {

std::string tagline_key(std::string_view record) {
  std::string key;
  key.reserve(record.size());
  bool in_word = false;
  for (const char c : record) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool word = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
    if (!word) {
      in_word = false;
      continue;
    }
    if (!in_word && !key.empty()) key += ' ';
    in_word = true;
    key += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace quipset::collection
