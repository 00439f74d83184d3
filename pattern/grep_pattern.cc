#include "pattern/grep_pattern.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::pattern {
namespace {

using Op = GrepPattern::Op;
using Instruction = GrepPattern::Instruction;
using ByteSet = std::array<std::uint64_t, 4>;

// The C library's words for what is wrong with a pattern, as grep says them.
constexpr const char* kBadBrace = "Invalid content of \\{\\}";
constexpr const char* kTooBig = "Regular expression too big";
constexpr const char* kUnmatchedParen = "Unmatched ( or \\(";
constexpr const char* kUnmatchedBracket = "Unmatched [, [^, [:, [., or [=";
constexpr const char* kBadClass = "Invalid character class name";
constexpr const char* kBadCollation = "Invalid collation character";
constexpr const char* kBadRange = "Invalid range end";
constexpr const char* kTrailingBackslash = "Trailing backslash";
constexpr const char* kBackReference = "Back-references are not supported";
constexpr const char* kClassSyntax = "character class syntax is [[:space:]], not [:space:]";

constexpr long kDupMax = 0x7fff;  // the C library's RE_DUP_MAX
constexpr std::size_t kMaxProgram = std::size_t{1} << 21;
// The automaton starts over when it has this many states (a KiB each), or
// when its states hold this many instructions between them.
constexpr std::size_t kMaxStates = 4096;
constexpr std::size_t kMaxHeldInstructions = std::size_t{1} << 22;
// A pattern byte that is not UTF-8: a character no glyph is.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;

enum Assertion : std::uint32_t {
  kLineStart,
  kLineEnd,
  kWordStart,
  kWordEnd,
  kWordBoundary,
  kNotWordBoundary,
  // -w: no character of a word just before, just after.
  kNoWordBefore,
  kNoWordAfter
};

// Letters, classes and case as grep has them in C.UTF-8, whatever the
// locale the program runs in; ASCII's alone where the system lacks it.
locale_t text_locale() {
  static const locale_t locale = [] {
    locale_t loaded = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!loaded && errno != ENOMEM) loaded = ::newlocale(LC_CTYPE_MASK, "C", locale_t{});
    if (!loaded) throw std::bad_alloc();
    return loaded;
  }();
  return locale;
}
wint_t lower(char32_t c) { return ::towlower_l(c, text_locale()); }
wint_t upper(char32_t c) { return ::towupper_l(c, text_locale()); }
bool is_word(char32_t c) { return c == U'_' || ::iswalnum_l(c, text_locale()); }

// Whether `glyph` is the character `c`, or under -i the same letter in
// another case: as grep folds, both to the same lower case or the same
// upper case, so a letter the code page lacks (final sigma, the long s)
// still finds the glyphs of its letter.
bool same_character(char32_t glyph, char32_t c, bool ignore_case) {
  if (glyph == c) return true;
  return ignore_case && c != kNoCharacter && (lower(glyph) == lower(c) || upper(glyph) == upper(c));
}

template <class Predicate>
ByteSet glyphs_where(Predicate holds) {
  ByteSet set{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (holds(text::kCp437Glyphs[byte])) set[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
  return set;
}

struct Node {
  enum Kind : std::uint8_t { kEmpty, kSet, kAssert, kConcat, kAlternation, kRepeat } kind;
  std::uint32_t value = 0;  // kSet: the set; kAssert: the assertion
  long min = 0, max = 0;    // kRepeat; max -1 for no bound
  std::vector<int> children;

  static Node leaf(Kind kind, std::uint32_t value = 0) { return {kind, value, 0, 0, {}}; }
};

// Thrown by the parser with the reason; caught where compiling starts.
struct BadPattern {
  const char* reason;
};

// grep -E's syntax: an operator with nothing before it repeats nothing,
// a '{' that starts no interval and a ')' that closes no group are
// characters, '^' and '$' are anchors wherever they stand. An operator
// after an anchor repeats the anchor, as after any atom: "^*" and "\<?"
// may hold or not, so they hold everywhere, and "^+" is "^". A group that
// ends in operators with nothing to repeat, "(*)", "(a|+)", "(^*)", is
// refused as grep refuses it: the C library reads the operators as
// repeating nothing and the ')' as a character, and the group is left
// open.
class Parser {
 public:
  Parser(std::vector<char32_t> text, bool ignore_case, std::vector<Node>& nodes,
         std::vector<ByteSet>& sets)
      : text_(std::move(text)), ignore_case_(ignore_case), nodes_(nodes), sets_(sets) {}

  int parse() { return alternation(0); }

 private:
  bool at(char32_t c) const { return pos_ < text_.size() && text_[pos_] == c; }

  int add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size() - 1);
  }
  int set_node(const ByteSet& set) {
    sets_.push_back(set);
    return add(Node::leaf(Node::kSet, static_cast<std::uint32_t>(sets_.size() - 1)));
  }
  int assertion(Assertion what) { return add(Node::leaf(Node::kAssert, what)); }

  int literal(char32_t c) {
    return set_node(
        glyphs_where([&](char32_t glyph) { return same_character(glyph, c, ignore_case_); }));
  }

  int alternation(int depth) {
    if (depth > kMaxNesting) throw BadPattern{kTooBig};
    std::vector<int> branches{concatenation(depth)};
    while (at(U'|')) {
      ++pos_;
      branches.push_back(concatenation(depth));
    }
    if (branches.size() == 1) return branches[0];
    return add({Node::kAlternation, 0, 0, 0, std::move(branches)});
  }

  int concatenation(int depth) {
    std::vector<int> items;
    while (pos_ < text_.size()) {
      const char32_t c = text_[pos_];
      if (c == U'|' || (c == U')' && depth > 0)) break;
      // Only an operator with nothing before it reaches here.
      if (items.empty()) refuse_operators_closing_group(depth);
      if (c == U'*' || c == U'+' || c == U'?') {
        ++pos_;
        continue;
      }
      long min = 0, max = 0;
      if (c == U'{' && interval(min, max)) continue;
      const int item = atom(depth);
      if (nodes_[item].kind == Node::kAssert) refuse_operators_closing_group(depth);
      items.push_back(repetitions(item));
    }
    if (items.empty()) return add(Node::leaf(Node::kEmpty));
    if (items.size() == 1) return items[0];
    return add({Node::kConcat, 0, 0, 0, std::move(items)});
  }

  // Where an expression starts (a branch, or after an anchor): operators
  // up to the ')' of a group, which the C library leaves unclosed.
  void refuse_operators_closing_group(int depth) const {
    if (depth == 0) return;
    std::size_t at = pos_;
    while (at < text_.size() &&
           (text_[at] == U'*' || text_[at] == U'+' || text_[at] == U'?' || text_[at] == U'{')) {
      ++at;
    }
    if (at != pos_ && at < text_.size() && text_[at] == U')') throw BadPattern{kUnmatchedParen};
  }

  int repetitions(int item) {
    for (;;) {
      long min = 0, max = 0;
      if (at(U'*')) {
        ++pos_, min = 0, max = -1;
      } else if (at(U'+')) {
        ++pos_, min = 1, max = -1;
      } else if (at(U'?')) {
        ++pos_, min = 0, max = 1;
      } else if (!at(U'{') || !interval(min, max)) {
        return item;
      }
      if (min == 1 && max == 1) continue;
      if (max == 0 || nodes_[item].kind == Node::kEmpty) {
        item = add(Node::leaf(Node::kEmpty));
        continue;
      }
      // x** and the like are one loop, so a run of operators nests nothing.
      Node& inner = nodes_[item];
      const auto simple = [](long low, long high) { return low <= 1 && (high == 1 || high == -1); };
      if (inner.kind == Node::kRepeat && simple(inner.min, inner.max) && simple(min, max)) {
        inner.min *= min;
        inner.max = (inner.max == -1 || max == -1) ? -1 : 1;
        continue;
      }
      item = add({Node::kRepeat, 0, min, max, {item}});
    }
  }

  // At a '{': an interval as the C library reads one, the position past it.
  // False, with the position kept, where the '{' is a character.
  bool interval(long& min, long& max) {
    const std::size_t start = pos_;
    ++pos_;
    constexpr long kMissing = -1, kError = -2;
    // Digits up to the next ',' or '}', left at it.
    const auto number = [&] {
      long value = kMissing;
      for (;;) {
        if (pos_ >= text_.size()) return kError;
        const char32_t c = text_[pos_];
        if (c == U'}' || c == U',') return value;
        ++pos_;
        if (c < U'0' || c > U'9' || value == kError) {
          value = kError;
        } else {
          value = std::min(kDupMax + 1, (value == kMissing ? 0 : value * 10) + (c - U'0'));
        }
      }
    };
    long low = number();
    if (low == kMissing) {
      if (!at(U',')) throw BadPattern{kBadBrace};  // "{}"
      low = 0;
    }
    long high = kError;
    if (low != kError) {
      if (at(U'}')) {
        high = low;
      } else {
        ++pos_;
        high = number();
      }
    }
    if (low == kError || high == kError) {
      pos_ = start;
      return false;
    }
    if ((high != kMissing && low > high) || !at(U'}')) throw BadPattern{kBadBrace};
    if ((high == kMissing ? low : high) > kDupMax) throw BadPattern{kTooBig};
    ++pos_;
    min = low;
    max = high;
    return true;
  }

  int atom(int depth) {
    const char32_t c = text_[pos_++];
    switch (c) {
      case U'(': {
        const int inner = alternation(depth + 1);
        if (!at(U')')) throw BadPattern{kUnmatchedParen};
        ++pos_;
        return inner;
      }
      case U'^':
        return assertion(kLineStart);
      case U'$':
        return assertion(kLineEnd);
      case U'.':
        return set_node(glyphs_where([](char32_t) { return true; }));
      case U'[':
        return bracket();
      case U'\\':
        return escape();
      default:
        return literal(c);
    }
  }

  int escape() {
    if (pos_ >= text_.size()) throw BadPattern{kTrailingBackslash};
    const char32_t c = text_[pos_++];
    switch (c) {
      case U'w':
      case U'W':
        return set_node(glyphs_where([&](char32_t g) { return is_word(g) == (c == U'w'); }));
      case U's':
      case U'S':
        return set_node(glyphs_where(
            [&](char32_t g) { return (::iswspace_l(g, text_locale()) != 0) == (c == U's'); }));
      case U'b':
        return assertion(kWordBoundary);
      case U'B':
        return assertion(kNotWordBoundary);
      case U'<':
        return assertion(kWordStart);
      case U'>':
        return assertion(kWordEnd);
      case U'`':
        return assertion(kLineStart);
      case U'\'':
        return assertion(kLineEnd);
      default:
        if (c >= U'1' && c <= U'9') throw BadPattern{kBackReference};
        return literal(c);
    }
  }

  struct Member {
    char32_t low = 0, high = 0;
    wctype_t type = 0;  // a class, when not 0
  };

  // After "[:", "[=" or "[.": the name up to the same mark and ']'.
  std::vector<char32_t> bracket_name(char32_t mark) {
    const std::size_t from = pos_;
    while (pos_ + 1 < text_.size() && !(text_[pos_] == mark && text_[pos_ + 1] == U']')) ++pos_;
    if (pos_ + 1 >= text_.size()) throw BadPattern{kUnmatchedBracket};
    std::vector<char32_t> name(text_.begin() + from, text_.begin() + pos_);
    pos_ += 2;
    return name;
  }

  bool at_bracket_symbol() const {
    return at(U'[') && pos_ + 1 < text_.size() &&
           (text_[pos_ + 1] == U':' || text_[pos_ + 1] == U'=' || text_[pos_ + 1] == U'.');
  }

  // One character of a bracket: itself, or "[=c=]" and "[.c.]".
  char32_t bracket_character() {
    if (!at_bracket_symbol()) return text_[pos_++];
    const char32_t mark = text_[pos_ + 1];
    if (mark == U':') throw BadPattern{kBadRange};
    pos_ += 2;
    std::vector<char32_t> name = bracket_name(mark);
    if (name.size() != 1) throw BadPattern{kBadCollation};
    return name[0];
  }

  int bracket() {
    const bool negated = at(U'^');
    if (negated) ++pos_;
    const std::size_t content = pos_;
    std::vector<Member> members;
    for (bool first = true;; first = false) {
      if (pos_ >= text_.size()) throw BadPattern{kUnmatchedBracket};
      if (at(U']') && !first) break;
      if (at_bracket_symbol() && text_[pos_ + 1] == U':') {
        pos_ += 2;
        std::vector<char32_t> name = bracket_name(U':');
        std::string ascii;
        for (char32_t c : name) ascii += c < 0x80 ? static_cast<char>(c) : '?';
        const wctype_t type = ::wctype_l(ascii.c_str(), text_locale());
        if (type == 0) throw BadPattern{kBadClass};
        if (at(U'-') && pos_ + 1 < text_.size() && text_[pos_ + 1] != U']') {
          throw BadPattern{kBadRange};
        }
        members.push_back({0, 0, type});
        continue;
      }
      const char32_t low = bracket_character();
      char32_t high = low;
      if (at(U'-') && pos_ + 1 < text_.size() && text_[pos_ + 1] != U']') {
        ++pos_;
        high = bracket_character();
        if (high < low || high == kNoCharacter) throw BadPattern{kBadRange};
      }
      members.push_back({low, high, 0});
    }
    // "[:space:]" alone is a class meant and miswritten.
    if (pos_ - content >= 2 && text_[content] == U':' && text_[pos_ - 1] == U':') {
      throw BadPattern{kClassSyntax};
    }
    ++pos_;
    const auto in = [&](wint_t c) {
      for (const Member& m : members) {
        if (m.type ? ::iswctype_l(c, m.type, text_locale()) != 0 : (m.low <= c && c <= m.high)) {
          return true;
        }
      }
      return false;
    };
    // A single character folds as a literal does; a range or a class
    // holds a glyph whose other case it holds.
    const auto member = [&](char32_t g) {
      for (const Member& m : members) {
        if (!m.type && m.low == m.high && same_character(g, m.low, ignore_case_)) return true;
      }
      return in(g) || (ignore_case_ && (in(lower(g)) || in(upper(g))));
    };
    return set_node(glyphs_where([&](char32_t g) { return member(g) != negated; }));
  }

  std::vector<char32_t> text_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  std::vector<Node>& nodes_;
  std::vector<ByteSet>& sets_;
};

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    auto [c, length] = text::decode_utf8(text);
    if (length == 0) c = kNoCharacter, length = 1;
    out.push_back(c);
    text.remove_prefix(length);
  }
  return out;
}

// The instructions a node becomes, counted without making them, so that
// nested intervals are refused before they fill the memory. A node is
// made after its children, so one pass in order counts every node from
// its children's counts: a chain of intervals as long as the pattern is
// counted without a call a link.
std::size_t cost(const std::vector<Node>& nodes, int root) {
  const auto capped = [](std::size_t n) { return std::min(n, kMaxProgram + 1); };
  std::vector<std::size_t> costs(nodes.size());
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    const Node& node = nodes[index];
    std::size_t& total = costs[index];
    switch (node.kind) {
      case Node::kEmpty:
        break;
      case Node::kSet:
      case Node::kAssert:
        total = 1;
        break;
      case Node::kConcat:
      case Node::kAlternation:
        total = node.children.size();
        for (int child : node.children) total = capped(total + costs[child]);
        break;
      case Node::kRepeat: {
        const std::size_t copies = node.max == -1 ? node.min + 1 : node.max;
        total = capped(copies * costs[node.children[0]] + copies + 1);
        break;
      }
    }
  }
  return costs[root];
}

// The longest run of characters, each of one byte, that every match of
// the pattern has in a row; empty when there is none.
std::string required_bytes(const std::vector<Node>& nodes, const std::vector<ByteSet>& sets,
                           int root) {
  const auto only_byte = [&](int index) -> int {
    if (nodes[index].kind != Node::kSet) return -1;
    const ByteSet& set = sets[nodes[index].value];
    int byte = -1;
    for (int b = 0; b < 256; ++b) {
      if (!((set[b / 64] >> (b % 64)) & 1)) continue;
      if (byte >= 0) return -1;
      byte = b;
    }
    return byte;
  };
  std::vector<int> items = {root};
  if (nodes[root].kind == Node::kConcat) items = nodes[root].children;
  std::string longest, run;
  for (int item : items) {
    const int byte = only_byte(item);
    if (byte >= 0) {
      run += static_cast<char>(byte);
      if (run.size() > longest.size()) longest = run;
    } else if (nodes[item].kind != Node::kAssert) {
      run.clear();
    }
  }
  return longest;
}

class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, std::vector<Instruction>& program)
      : nodes_(nodes), program_(program) {}

  // The instructions of a node, entered at the returned one and going on
  // to `next`.
  std::uint32_t compile(int index, std::uint32_t next) {
    const Node& node = nodes_[index];
    switch (node.kind) {
      case Node::kEmpty:
        return next;
      case Node::kSet:
        return emit({Op::kByte, node.value, next});
      case Node::kAssert:
        return emit({Op::kAssert, node.value, next});
      case Node::kConcat:
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
          next = compile(*child, next);
        }
        return next;
      case Node::kAlternation: {
        std::uint32_t entry = compile(node.children.back(), next);
        for (std::size_t i = node.children.size() - 1; i-- > 0;) {
          entry = emit({Op::kSplit, compile(node.children[i], next), entry});
        }
        return entry;
      }
      case Node::kRepeat: {
        const int body = node.children[0];
        std::uint32_t entry = next;
        if (node.max == -1) {
          entry = emit({Op::kSplit, 0, next});
          program_[entry].a = compile(body, entry);
        } else {
          for (long i = node.min; i < node.max; ++i) {
            entry = emit({Op::kSplit, compile(body, entry), next});
          }
        }
        for (long i = 0; i < node.min; ++i) entry = compile(body, entry);
        return entry;
      }
    }
    return next;
  }

 private:
  std::uint32_t emit(Instruction instruction) {
    program_.push_back(instruction);
    return static_cast<std::uint32_t>(program_.size() - 1);
  }

  const std::vector<Node>& nodes_;
  std::vector<Instruction>& program_;
};

}  // namespace

GrepPattern::GrepPattern(std::string_view pattern, GrepOptions options) {
  std::vector<Node> nodes;
  std::vector<ByteSet> sets;
  int root = 0;
  try {
    // Each line of the pattern is an alternative of its own.
    std::vector<int> lines;
    for (std::size_t from = 0;;) {
      const std::size_t newline = std::min(pattern.find('\n', from), pattern.size());
      Parser parser(code_points(pattern.substr(from, newline - from)), options.ignore_case, nodes,
                    sets);
      lines.push_back(parser.parse());
      if (newline == pattern.size()) break;
      from = newline + 1;
    }
    root = lines.size() == 1 ? lines[0]
                             : (nodes.push_back({Node::kAlternation, 0, 0, 0, std::move(lines)}),
                                static_cast<int>(nodes.size() - 1));
  } catch (const BadPattern& bad) {
    problem_ = bad.reason;
    return;
  }
  if (cost(nodes, root) > kMaxProgram) {
    problem_ = kTooBig;
    return;
  }
  required_ = required_bytes(nodes, sets, root);
  // -x and -w: the pattern between two assertions, as if grouped.
  if (options.whole_line || options.whole_words) {
    const auto assert_node = [&](Assertion what) {
      nodes.push_back(Node::leaf(Node::kAssert, what));
      return static_cast<int>(nodes.size() - 1);
    };
    const int before = assert_node(options.whole_line ? kLineStart : kNoWordBefore);
    const int after = assert_node(options.whole_line ? kLineEnd : kNoWordAfter);
    nodes.push_back({Node::kConcat, 0, 0, 0, {before, root, after}});
    root = static_cast<int>(nodes.size() - 1);
  }
  program_.push_back({Op::kMatch});
  start_ = Compiler(nodes, program_).compile(root, 0);
  sets_ = std::move(sets);
  for (const Instruction& instruction : program_) {
    if (instruction.op == Op::kAssert && instruction.a != kLineStart && instruction.a != kLineEnd) {
      word_assertions_ = true;
    }
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool word = word_assertions_ && is_word(text::kCp437Glyphs[byte]);
    byte_context_[byte] = word ? kWord : kOther;
  }
  marks_.assign(program_.size(), 0);
  flush();
  if (word_assertions_) return;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (step(idle_, b) != idle_) leaves_idle_[byte] = true, leaving_idle_.push_back(b);
  }
  if (leaving_idle_.size() > 2) leaving_idle_.clear();
  begins_leaving_idle_ =
      !leaving_idle_.empty() && !accepts_at_end(initial_) && !accepts_at_end(idle_);
  for (unsigned byte = 0; byte < 256 && begins_leaving_idle_; ++byte) {
    if (!leaves_idle_[byte] && step(initial_, static_cast<std::uint8_t>(byte)) != idle_) {
      begins_leaving_idle_ = false;
    }
  }
}

void GrepPattern::flush() {
  states_.clear();
  next_.clear();
  at_end_.clear();
  known_.clear();
  held_ = 0;
  initial_ = state_for({}, kEdge);
  idle_ = state_for({}, kOther);
}

int GrepPattern::state_for(std::vector<std::uint32_t> threads, Context before) {
  std::string key(reinterpret_cast<const char*>(threads.data()),
                  threads.size() * sizeof threads[0]);
  key += static_cast<char>(before);
  auto [found, added] = known_.try_emplace(std::move(key), static_cast<int>(states_.size()));
  if (!added) return found->second;
  next_.resize(next_.size() + 256, kUnknown);
  at_end_.push_back(-1);
  held_ += threads.size();
  states_.push_back({std::move(threads), before});
  return found->second;
}

bool GrepPattern::close(const std::vector<std::uint32_t>& threads, Context before, Context after) {
  if (++walk_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0);
    walk_ = 1;
  }
  reached_.clear();
  stack_.assign(threads.begin(), threads.end());
  stack_.push_back(start_);
  const bool word_before = before == kWord, word_after = after == kWord;
  while (!stack_.empty()) {
    const std::uint32_t at = stack_.back();
    stack_.pop_back();
    if (marks_[at] == walk_) continue;
    marks_[at] = walk_;
    const Instruction& instruction = program_[at];
    switch (instruction.op) {
      case Op::kMatch:
        return true;
      case Op::kByte:
        reached_.push_back(at);
        break;
      case Op::kSplit:
        stack_.push_back(instruction.b);
        stack_.push_back(instruction.a);
        break;
      case Op::kAssert: {
        bool holds = false;
        switch (instruction.a) {
          case kLineStart:
            holds = before == kEdge;
            break;
          case kLineEnd:
            holds = after == kEdge;
            break;
          case kWordStart:
            holds = !word_before && word_after;
            break;
          case kWordEnd:
            holds = word_before && !word_after;
            break;
          case kWordBoundary:
            holds = word_before != word_after;
            break;
          case kNotWordBoundary:
            holds = word_before == word_after;
            break;
          case kNoWordBefore:
            holds = !word_before;
            break;
          case kNoWordAfter:
            holds = !word_after;
            break;
        }
        if (holds) stack_.push_back(instruction.b);
        break;
      }
    }
  }
  return false;
}

int GrepPattern::step(int state, std::uint8_t byte) {
  const Context after = byte_context_[byte];
  if (close(states_[state].threads, states_[state].before, after)) {
    next_[state * 256 + byte] = kMatched;
    return kMatched;
  }
  std::vector<std::uint32_t> threads;
  for (std::uint32_t at : reached_) {
    const std::array<std::uint64_t, 4>& set = sets_[program_[at].a];
    if ((set[byte / 64] >> (byte % 64)) & 1) threads.push_back(program_[at].b);
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  if (states_.size() >= kMaxStates || held_ + threads.size() > kMaxHeldInstructions) {
    flush();
    return state_for(std::move(threads), after);
  }
  const int next = state_for(std::move(threads), after);
  next_[state * 256 + byte] = next;
  return next;
}

bool GrepPattern::accepts_at_end(int state) {
  if (at_end_[state] < 0) {
    at_end_[state] = close(states_[state].threads, states_[state].before, kEdge) ? 1 : 0;
  }
  return at_end_[state] == 1;
}

bool GrepPattern::may_match(std::string_view bytes) const {
  // The bytes a match begins with first: a scan for one or two bytes,
  // where the run of bytes is found by its first and then compared.
  const char* const end = bytes.data() + bytes.size();
  if (begins_leaving_idle_ && next_leaving_idle(bytes.data(), end) == end) return false;
  return required_.empty() || bytes.find(required_) != std::string_view::npos;
}

const char* GrepPattern::next_leaving_idle(const char* at, const char* end) const {
  switch (leaving_idle_.size()) {
    case 1: {
      const void* found = std::memchr(at, leaving_idle_[0], end - at);
      return found ? static_cast<const char*>(found) : end;
    }
    case 2: {
      const char* first = static_cast<const char*>(std::memchr(at, leaving_idle_[0], end - at));
      const char* second =
          static_cast<const char*>(std::memchr(at, leaving_idle_[1], (first ? first : end) - at));
      return second ? second : first ? first : end;
    }
    default:
      while (at != end && !leaves_idle_[static_cast<std::uint8_t>(*at)]) ++at;
      return at;
  }
}

bool GrepPattern::matches_line(std::string_view line) {
  if (!problem_.empty()) return false;
  const char* at = line.data();
  const char* const end = at + line.size();
  int state = initial_;
  while (at != end) {
    if (state == idle_ && !word_assertions_) {
      at = next_leaving_idle(at, end);
      if (at == end) break;
    }
    const auto byte = static_cast<std::uint8_t>(*at++);
    int next = next_[state * 256 + byte];
    if (next < 0) {
      if (next == kMatched) return true;
      next = step(state, byte);
      if (next == kMatched) return true;
    }
    state = next;
  }
  return accepts_at_end(state);
}

}  // namespace quipset::pattern
