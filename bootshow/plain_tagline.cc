/*
 * Hands the record to the collection's UTF-8 conversion, with the author taken from the reader.
 */
#include "bootshow/plain_tagline.h"

#include "collection/tagline_text.h"

namespace quipset::bootshow {

std::string plain_tagline(const collection::QuipsetReader& file, std::string_view record) {
  return collection::tagline_utf8(record, file.author_field(), /*with_author=*/true);
}

}  // namespace quipset::bootshow
