// The key two taglines are the same by, for the commands that keep a
// collection free of duplicates: the words of the tagline's record, each
// letter or digit in lower case, everything else (blanks, punctuation, line
// ends, the line prefix) a break between words. Bytes of code page 437
// above ASCII (accented letters, box drawing) are kept as they stand. A
// record without a word (a smiley, a row of dashes, no line at all) is the
// same as another only by its text: its key is a NUL, which no key of words
// holds, then the record's bytes as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quipset::collection {

// The words of `record` (a record's bytes after its mark), joined by one
// blank; for a record without a letter or digit, a NUL and the record.
std::string tagline_key(std::string_view record);
// The same, appended to `key`.
void append_tagline_key(std::string& key, std::string_view record);
// A hash of tagline_key(record), without making the key: records with the
// same key have the same hash, and records whose keys differ almost never
// do (a match is a duplicate only once has_key says so).
std::uint64_t tagline_key_hash(std::string_view record);
// The same hash made a byte at a time, as where the processor has no
// instructions for sixteen at once: for the tests, which hold the two
// ways to one result.
std::uint64_t tagline_key_hash_bytewise(std::string_view record);
// Whether tagline_key(record) == key, without making the record's key: a
// walk that stops at the first byte that differs.
bool has_key(std::string_view record, std::string_view key);

}  // namespace quipset::collection
