// check against quillex over generated sources: lines at and around every
// limit, separators, author lines of every kind, line ends of every kind,
// Ctrl-Z, control bytes and UTF-8.
#include "fuzz/check_agreement.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quipset::fuzz {
namespace {

class SourceGenerator {
 public:
  explicit SourceGenerator(unsigned seed) : random_(seed) {}

  Bytes source() {
    std::string text = author();
    const int lines = below(40);
    for (int i = 0; i < lines; ++i) text += line_end() + line();
    if (below(2)) text += line_end();
    if (below(8) == 0) text += '\x1A' + line();
    return Bytes(text.begin(), text.end());
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // A length near one of the limits, or small.
  std::size_t length() {
    static constexpr std::size_t kNear[] = {0, 1, 5, 39, 40, 41, 69, 70, 71, 254, 255, 256, 300};
    return below(12) == 0 ? kNear[below(std::size(kNear))] : static_cast<std::size_t>(below(20));
  }

  std::string text(std::size_t n) {
    static constexpr const char* kPieces[] = {
        "a", "b", " ", "\t", "\x1B", "\xC3\xA9", "\x82", "-", "\xE2\x82\xAC", "\x01", "\xFF", "z"};
    std::string out;
    while (out.size() < n) out += kPieces[below(std::size(kPieces))];
    return out.substr(0, n);
  }

  std::string author() {
    switch (below(6)) {
      case 0:
        return "-----";
      case 1:
        return "------";
      case 2:
        return "NONE";
      case 3:
        return "";
      default:
        return text(length());
    }
  }

  std::string line() {
    if (below(4) == 0) return "-----" + text(below(3) == 0 ? length() : 0);
    return text(length());
  }

  std::string line_end() {
    static constexpr const char* kEnds[] = {"\r\n", "\r\n", "\n", "\r", "\n\r"};
    return kEnds[below(std::size(kEnds))];
  }

  std::mt19937 random_;
};

TEST(CheckAgreement, ErrorExactlyWhenQuillexRefusesGeneratedSources) {
  SourceGenerator generator(20261222);
  int refused = 0;
  const int sources = 10000;
  for (int i = 0; i < sources; ++i) refused += require_check_agrees(generator.source());
  // Both outcomes come up often, so both sides of the agreement are tried.
  EXPECT_GT(refused, sources / 5);
  EXPECT_LT(refused, sources * 4 / 5);
}

TEST(CheckAgreement, ErrorExactlyWhenQuillexRefusesAtTheLargeLimits) {
  // 65535 taglines convert, 65536 do not; a tagline of 65535 stored bytes
  // converts, one more byte does not.
  auto separators = [](int count) {
    std::string text = "Joe\r\n";
    for (int i = 0; i < count; ++i) text += "-----\r\n";
    return Bytes(text.begin(), text.end());
  };
  EXPECT_FALSE(require_check_agrees(separators(65535)));
  EXPECT_TRUE(require_check_agrees(separators(65536)));
  auto record = [](std::size_t last_line) {
    // 936 lines of 66 bytes store 936 * 70 = 65520 bytes; a last line of
    // 11 brings it to 65535.
    std::string text = "Joe\r\n-----\r\n";
    for (int i = 0; i < 936; ++i) text += std::string(66, 'x') + "\r\n";
    text += std::string(last_line, 'y') + "\r\n";
    return Bytes(text.begin(), text.end());
  };
  EXPECT_FALSE(require_check_agrees(record(11)));
  EXPECT_TRUE(require_check_agrees(record(12)));
}

}  // namespace
}  // namespace quipset::fuzz
