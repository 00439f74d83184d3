#include "collection/tagline_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipset::collection {
namespace {

// Two records' bytes and whether their keys must be equal.
struct KeyCase {
  std::string a, b;
  bool same;
};

TEST(TaglineKey, SameWordsWhateverTheCaseBlanksAndPunctuation) {
  // clang-format off
  const KeyCase cases[] = {
      {"  Hello, world!\r\n",          "  hello world\r\n",               true},
      {"  Hello\r\n  world\r\n",       "  HELLO   WORLD...\r\n",          true},
      {"  don't\r\n",                  "  don t\r\n",                     true},
      {"  don't\r\n",                  "  dont\r\n",                      false},
      {"  Caf\x82\r\n",                "  caf\x82\r\n",                   true},
      {"  Caf\x82\r\n",                "  Cafe\r\n",                      false},
      {"  one two\r\n",                "  onetwo\r\n",                    false},
      {"  42 is it\r\n",               "  42, is it?\r\n",                true},
      // Without a word, only the same text is the same tagline.
      {"",                             "  --- !!! ---\r\n",               false},
      {"",                             "",                                true},
      {"  :-)\r\n",                    "  :-)\r\n",                       true},
      {"  :-)\r\n",                    "  !!!\r\n",                       false},
      {"  -- --\r\n",                  "  --  --\r\n",                    false},
      {"  !!!\r\n",                    "",                                false},
      {"  !!!\r\n",                    "  !!! a\r\n",                     false},
      {"  a b\r\n",                    "  a\r\n",                         false},
      {"  ab\r\n",                     "  a b\r\n",                       false},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    EXPECT_EQ(tagline_key(c.a) == tagline_key(c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(has_key(c.a, tagline_key(c.b)), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(has_key(c.b, tagline_key(c.a)), c.same) << c.b << " / " << c.a;
    EXPECT_EQ(tagline_key_hash(c.a) == tagline_key_hash(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(tagline_key("  Hello, World!\r\n  Again\r\n"), "hello world again");
}

// The hash weighs a key's bytes by their places in the key, a table of
// weights over and over: keys as long as a record can be, differing at one
// place or by two bytes swapped, hash apart.
TEST(TaglineKey, LongKeysHashApartByOnePlace) {
  std::string line(70, 'a');
  std::string record;
  while (record.size() < 60000) record += "  " + line + "\r\n";
  const std::uint64_t hash = tagline_key_hash(record);
  for (std::size_t at : {std::size_t{2}, std::size_t{5000}, record.size() - 3}) {
    std::string other = record;
    other[at] = 'b';
    EXPECT_NE(tagline_key_hash(other), hash) << at;
    std::swap(other[at], other[at - 1]);
    EXPECT_NE(tagline_key_hash(other), tagline_key_hash(record)) << at;
  }
}

// Sixteen bytes at a time or one at a time, the hash is the same: records
// of every byte value, of every length around the sixteen-byte steps, with
// breaks and words meeting at each place of a step.
TEST(TaglineKey, TheHashIsTheSameMadeEitherWay) {
  std::vector<std::string> records = {"", "  Hello, World!\r\n", "  \x82\x9A ABC xyz 09\r\n"};
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  records.push_back(all + all);
  std::uint32_t state = 12345;
  const std::string alphabet = "aZ9 ,.\r\n\x80\xFF'-";
  for (std::size_t size = 0; size < 80; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::string record;
      for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        record += alphabet[(state >> 16) % alphabet.size()];
      }
      records.push_back(record);
    }
  }
  records.push_back(std::string(70000, 'q') + " " + all);
  for (const std::string& record : records) {
    EXPECT_EQ(tagline_key_hash(record), tagline_key_hash_bytewise(record)) << record;
    // And the same as for the key itself, made otherwise.
    EXPECT_EQ(tagline_key_hash(record) == tagline_key_hash("  " + tagline_key(record) + ".\r\n"),
              tagline_key(record)[0] != '\0')
        << record;
  }
}

}  // namespace
}  // namespace quipset::collection
