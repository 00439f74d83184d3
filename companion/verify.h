// Checks everything a Quipset file guards: the signature, the format mark,
// the header CRC, that the index fits the file, and that every record lies
// inside the file, starts with its mark, matches its length and CRC, and
// follows the one before it with nothing between them up to the end of the
// file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "companion/commands.h"
#include "companion/exit_code.h"
#include "companion/outcome.h"

namespace quipset::companion {

struct Problem {
  // The tagline concerned, counted from 0 as the displayer counts; none for
  // the header, the index and the end of the file.
  std::optional<std::uint32_t> tagline;
  // What was checked, what was expected and what was found.
  std::string text;
};

struct Verdict {
  std::vector<Problem> problems;
  std::uint32_t taglines = 0;
  // False when the signature did not match and the records went unchecked.
  bool records_checked = false;
  // An errno value when the file could not be read to the end.
  int read_error = 0;
  // False when nothing in the file marks it as a Quipset file, damaged or
  // not (a text file, a tagline source): its problems say nothing useful.
  bool quipset_file = true;

  ExitCode exit_code() const {
    return read_error ? kTrouble : problems.empty() && quipset_file ? kSuccess : kNegative;
  }
};

// Each record verify reads, after its mark, with the CRC its index entry
// gives, in order; valid only during the call.
using RecordSink = std::function<void(std::string_view record, std::uint16_t crc)>;

// `each`, if given, gets every record that lies inside the file as it is
// checked, so a command that reads the whole collection reads it once.
Verdict verify(collection::ByteSource& bytes, const RecordSink& each = {});

// "tagline 3: record CRC: expected 0x2466, found 0x1234"
std::string describe(const Problem& problem);

// Why a command that writes from the collection in `bytes` (a new
// collection, or a source with -o) refuses it: the first problem verify
// finds, in its words, or that the file could not be read to the end.
// Nothing for a file verify calls sound, nor for one that is no Quipset
// file at all, which the reader refuses in its own words. Writing a damaged
// collection anew would make its damage permanent, and hide it.
std::optional<Failure> damage(collection::ByteSource& bytes, const RecordSink& each = {});

// `quipset verify`, from its row of the command table.
ExitCode verify_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
