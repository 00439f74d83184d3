/*
 * Builds repeatable taglines in memory and turns them into text in two formats. Each call that
 * needs words starts its own Generator from the same fixed seed, so a result depends on the
 * arguments alone and not on earlier calls. The make functions return vectors of lines without
 * line ends; the source functions add line ends and separators and touch no file.
 */
#include "bench/tagline_collection.h"

#include <array>
#include <string_view>

namespace quipset::bench {
namespace {

constexpr std::string_view kAuthor = "Bench Collector";
constexpr std::size_t kMaxLines = 8;
constexpr std::size_t kMaxLineLength = 70;

// xorshift64*: small, fast and the same on every machine.
class Generator {
 public:
  // The state must never be zero, since the shifts would keep it zero and every draw would be 0.
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // 1 to `most`, evenly.
  std::size_t between_one_and(std::size_t most) { return 1 + (next() >> 32) % most; }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

constexpr std::array<std::string_view, 32> kWords = {
    "the",     "cat",  "modem",  "never", "sleeps", "disk",   "full", "reboot",
    "tagline", "byte", "sysop",  "BBS",   "a",      "quick",  "fido", "echo",
    "mail",    "is",   "down",   "again", "why",    "me",     "DOS",  "prompt",
    "of",      "life", "coffee", "bug",   "free",   "upload", "ANSI", "door",
};

// Adds whole words until the length is reached, then cuts, so the last word may be broken: length
// 5 with "the" and "modem" gives "the m".
std::string make_line(Generator& generator) {
  std::size_t length = generator.between_one_and(kMaxLineLength);
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += kWords[generator.next() % kWords.size()];
  }
  line.resize(length);
  return line;
}

}  // namespace

// The count never enters a draw, which is what makes a smaller collection the start of a larger
// one.
std::vector<Tagline> make_taglines(std::size_t count) {
  Generator generator;
  std::vector<Tagline> taglines(count);
  for (Tagline& tagline : taglines) {
    std::size_t lines = generator.between_one_and(kMaxLines);
    for (std::size_t i = 0; i < lines; ++i) tagline.push_back(make_line(generator));
  }
  return taglines;
}

std::vector<Tagline> make_full_taglines(std::size_t count) {
  Generator generator;
  std::vector<Tagline> taglines(count);
  for (Tagline& tagline : taglines) {
    for (std::size_t i = 0; i < kMaxLines; ++i) {
      std::string line;
      while (line.size() < kMaxLineLength) {
        if (!line.empty()) line += ' ';
        line += kWords[generator.next() % kWords.size()];
      }
      line.resize(kMaxLineLength);
      tagline.push_back(line);
    }
  }
  return taglines;
}

// The author line counts towards `preamble_bytes`, and whole lines are added, so the preamble can
// run over by up to 71 bytes. With 0, the separators follow the author line at once.
std::string tagline_source(const std::vector<Tagline>& taglines, std::size_t preamble_bytes) {
  std::string text;
  text.append(kAuthor).append("\r\n");
  Generator preamble;
  while (text.size() < preamble_bytes) text.append(make_line(preamble)).append("\r\n");
  for (const Tagline& tagline : taglines) {
    text.append("-----\r\n");
    for (const std::string& line : tagline) text.append(line).append("\r\n");
  }
  return text;
}

std::string fortune_source(const std::vector<Tagline>& taglines) {
  std::string text;
  for (std::size_t i = 0; i < taglines.size(); ++i) {
    if (i > 0) text.append("%\n");
    for (const std::string& line : taglines[i]) text.append(line).append("\n");
  }
  return text;
}

}  // namespace quipset::bench
