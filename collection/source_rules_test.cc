/*
 * Tries spellings of the extension that must match and near misses that must not.
 */
#include "collection/source_rules.h"

#include <gtest/gtest.h>

namespace quipset::collection {
namespace {

TEST(IsQuipsetExtension, IgnoresCaseButNotLength) {
  for (const char* yes : {".TAG", ".tag", ".Tag", ".tAG"})
    EXPECT_TRUE(is_quipset_extension(yes)) << yes;
  // "xTAG" has the right length and fails on its first byte.
  for (const char* no : {"", ".", ".TA", ".TAGS", "TAG", ".TXT", "xTAG"}) {
    EXPECT_FALSE(is_quipset_extension(no)) << no;
  }
}

}  // namespace
}  // namespace quipset::collection
