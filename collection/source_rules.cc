/*
 * Compares an extension with ".TAG" byte by byte, folding only ASCII a to z, so the locale has no
 * say.
 */
#include "collection/source_rules.h"

namespace quipset::collection {

bool is_quipset_extension(std::string_view extension) {
  constexpr std::string_view kTag = ".TAG";
  // Equal lengths keep extension[i] in range.
  if (extension.size() != kTag.size()) return false;
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    char c = extension[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kTag[i]) return false;
  }
  return true;
}

}  // namespace quipset::collection
