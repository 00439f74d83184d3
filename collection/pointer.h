// The pointer file beside a collection, which remembers the tagline the
// cyclic method showed last, and the two ways of choosing a tagline's number:
// the cyclic step and the draw from a generator of 0 to 32767.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/replacement_file.h"

namespace quipset::collection {

class ByteSource;

// The pointer file's bytes as a decimal number: leading white space, one
// optional sign, then digits up to the first other byte. No digits give 0.
long parse_pointer(std::span<const std::uint8_t> bytes);

// The stored number of the pointer file (up to its first five bytes), or
// nothing when it cannot be opened or read.
std::optional<long> read_pointer(platform::FileSystem& files, const std::string& path);

// The number after the stored one, wrapping after the last tagline. A
// stored number that is no tagline of this file (negative, or not below the
// count) starts again at 0, as no stored number does.
std::uint16_t next_cyclic_number(std::optional<long> stored, std::uint16_t count);

// A number below `count` from the generator's draws (0 to 32767 each). Up to
// 32768 taglines one draw decides; above, two draws together reach them all.
std::uint16_t draw_random_number(std::uint16_t count, const std::function<int()>& draw);

// The pointer file's content for `number`: five digits at least, no line end.
std::string pointer_text(std::uint16_t number);

// What tells one collection file from another for a pointer file written
// ahead of its collection: the file's size and a hash of its header and
// index, which hold the count, every record's place, length and CRC.
struct CollectionMark {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const CollectionMark&, const CollectionMark&) = default;
};

// The mark of a collection file of `size` bytes whose header and index (or
// as much of them as it holds) are `head`.
CollectionMark mark_of(std::span<const std::uint8_t> head, std::uint64_t size);
// The mark of the file at `path`; nothing when it cannot be read.
std::optional<CollectionMark> mark_of_file(platform::FileSystem& files, const std::string& path);
// The mark of a collection file already open; nothing when it cannot be read.
std::optional<CollectionMark> mark_of_bytes(ByteSource& bytes);

// A pointer file written before the collection beside it is replaced: its
// first five bytes are the number for the collection as it is (what a
// reader of five bytes takes), then one line gives the number for the
// collection that is to take its place, with that one's mark.
struct PendingPointer {
  std::uint16_t now = 0;
  std::uint16_t then = 0;
  CollectionMark mark;
};
std::string pending_pointer_text(const PendingPointer& pending);
// The pending pointer a file's bytes hold, if they are one.
std::optional<PendingPointer> parse_pending_pointer(std::string_view bytes);

// Under the collection's lock: a pointer file left pending (by a run that
// ended between writing it and replacing the collection) becomes the five
// digits that fit the collection now there. Returns an errno value.
int settle_pointer(platform::FileSystem& files, const std::string& pointer_path,
                   const std::string& collection_path);

// The stored number as read_pointer reads it, but from a pointer file left
// pending the number that fits the collection of `collection`, the file
// shown: what settle_pointer would leave, for a reader without the lock.
std::optional<long> read_pointer_for(platform::FileSystem& files, const std::string& pointer_path,
                                     const std::optional<CollectionMark>& collection);

// Replaces the pointer file with `text`, whole, as save_pointer does.
int replace_pointer(platform::FileSystem& files, const std::string& pointer_path,
                    std::string_view text, platform::Durability durability);

// Replaces the pointer file with `number` as five digits, no line end.
// Returns an errno value. `before_install`, if given, runs once the new file
// is complete, before it takes the old one's place: what must happen first
// (the tagline written), so that a failure there leaves the old pointer file
// (false; save_pointer then returns ECANCELED).
int save_pointer(platform::FileSystem& files, const std::string& pointer_path, std::uint16_t number,
                 const std::function<bool()>& before_install = {});

}  // namespace quipset::collection
