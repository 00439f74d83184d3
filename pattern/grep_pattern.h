// A POSIX extended regular expression as `grep -E` reads it in a UTF-8
// locale, matched against lines of code page 437 text: each byte is one
// character, the glyph it draws as. So '.', a bracket and an interval count
// characters, and -i folds every letter the code page has, without the text
// ever being turned into UTF-8 to be searched.
//
// The pattern is compiled into a program of byte sets and searched with a
// deterministic automaton built as the text needs its states, so a line
// costs one table step a byte whatever the pattern, and no pattern takes
// exponential time. Memory comes from the standard containers only: when it
// runs out, std::bad_alloc reaches the caller, at compile or at a match.
// Neither compiling nor matching recurses deeper than the pattern's groups
// nest, and that is limited (kMaxNesting), so a pattern of any length is
// refused or compiled within a small stack.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quipset::pattern {

// How the pattern is matched: -i, -w and -x of grep.
struct GrepOptions {
  bool ignore_case = false;
  // Where a match must stand: anywhere; with no word character just before
  // it nor just after it (-w); or over the whole line (-x, which wins).
  bool whole_words = false;
  bool whole_line = false;
};

// The deepest groups may nest; deeper is refused as too big.
inline constexpr int kMaxNesting = 256;

class GrepPattern {
 public:
  // `pattern` is UTF-8; a newline in it separates alternatives, as grep
  // reads a pattern of several lines.
  GrepPattern(std::string_view pattern, GrepOptions options);

  // Why the pattern does not compile, in the C library's words, or empty.
  const std::string& problem() const { return problem_; }

  // False when `bytes` (a tagline's record, say) lack a run of bytes every
  // match has, or every byte a match can begin with: then none of its lines
  // needs searching.
  bool may_match(std::string_view bytes) const;

  // Whether the pattern matches somewhere in `line`, code page 437 bytes
  // without their line end: '^' and '$' hold at its ends.
  bool matches_line(std::string_view line);

  // The compiled program, public for the compiler beside the class.
  enum class Op : std::uint8_t { kByte, kSplit, kAssert, kMatch };
  struct Instruction {
    Op op;
    std::uint32_t a = 0;  // kByte: the set; kSplit: a target; kAssert: what holds
    std::uint32_t b = 0;  // kByte, kAssert: the next instruction; kSplit: the other target
  };

 private:
  // What stands before or after a position: the line's end, a character
  // of a word (alphanumeric or '_'), any other character.
  enum Context : std::uint8_t { kEdge, kWord, kOther };

  struct State {
    std::vector<std::uint32_t> threads;  // instructions waiting, the start one left out
    Context before;
  };

  int state_for(std::vector<std::uint32_t> threads, Context before);
  int step(int state, std::uint8_t byte);
  bool accepts_at_end(int state);
  // Follows the instructions that consume nothing from `threads` and the
  // start; true when one of them reaches kMatch.
  bool close(const std::vector<std::uint32_t>& threads, Context before, Context after);
  void flush();
  // The first byte from `at` on that leaves the idle state, or `end`.
  const char* next_leaving_idle(const char* at, const char* end) const;

  std::string problem_;
  std::vector<Instruction> program_;
  std::vector<std::array<std::uint64_t, 4>> sets_;  // a bit a byte
  std::uint32_t start_ = 0;
  std::string required_;
  Context byte_context_[256] = {};

  // The automaton: a state's next state for each byte (kUnknown before it
  // is first needed, kMatched when the line matches there).
  static constexpr std::int32_t kUnknown = -1, kMatched = -2;
  std::vector<State> states_;
  std::vector<std::int32_t> next_;
  std::vector<std::int8_t> at_end_;  // -1 unknown, 0 no, 1 yes
  std::unordered_map<std::string, int> known_;
  std::size_t held_ = 0;  // the instructions the states hold
  int initial_ = 0;
  // Where the pattern has no word assertion, a character's kind does not
  // matter: after the first byte, the state of nothing begun is one state,
  // and the bytes that leave it are looked for rather than stepped over.
  bool word_assertions_ = false;
  int idle_ = 0;
  std::vector<std::uint8_t> leaving_idle_;  // the bytes, when there are 1 or 2
  // Whether a line without one of leaving_idle_ never matches: a match
  // cannot begin at a line's start with another byte, nor be empty.
  bool begins_leaving_idle_ = false;
  bool leaves_idle_[256] = {};
  // Scratch of close(): the instructions reached, and the marks of a walk.
  std::vector<std::uint32_t> reached_, stack_, marks_;
  std::uint32_t walk_ = 0;
};

}  // namespace quipset::pattern
