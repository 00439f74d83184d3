/*
 * Feeds chunks of bytes to a KeyDecoder and compares the kind and the exact bytes of the keys that
 * come out. The table test sends its cases through decode(), which acts as a terminal's reader
 * would: feed, take whole keys with next(), and at the end call expire(). The other tests drive
 * the decoder by hand to see what it holds between feeds. No real time passes, as calling expire()
 * is itself the timeout.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipset::console {
namespace {

// Feeds `chunks` one after another, taking every key that is whole after
// each, then lets the escape timeout run out.
std::vector<Key> decode(const std::vector<std::string>& chunks) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& chunk : chunks) {
    // Keys are taken after each chunk, not once at the end, so a split key given too early would
    // show. For "\x1b" then "[A", the first round yields nothing and the second yields the whole
    // arrow.
    decoder.feed(chunk);
    while (std::optional<Key> key = decoder.next()) keys.push_back(*key);
  }
  while (std::optional<Key> key = decoder.expire()) keys.push_back(*key);
  // Nothing is left buffered here: expire() returns no key only when the buffer is empty.
  return keys;
}

Key character(std::string bytes) { return {KeyKind::kCharacter, std::move(bytes)}; }
Key sequence(std::string bytes) { return {KeyKind::kSequence, std::move(bytes)}; }
Key alt(std::string bytes) { return {KeyKind::kAlt, std::move(bytes)}; }
Key escape(std::string bytes) { return {KeyKind::kEscape, std::move(bytes)}; }

// Turns keys into text so that a failed comparison prints something readable. An arrow up, kind 1
// with bytes ESC [ A, becomes "[1: 27 91 65]".
std::string describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    text += "[";
    text += std::to_string(static_cast<int>(key.kind));
    text += ":";
    // Taken as unsigned char so that bytes above 0x7F print as 128 to 255 even where char is
    // signed.
    for (unsigned char c : key.bytes) {
      text += " ";
      text += std::to_string(c);
    }
    text += "]";
  }
  return text;
}

// The places where `chunks` is split are part of the case; `name` labels a failure.
struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<Key> keys;
};

TEST(KeyDecoder, SplitsTheStreamIntoWholeKeys) {
  // In the malformed cases no byte may be lost. E0 80 can start no character, so E0 is given alone
  // and decoding restarts at 80. In ESC [ 1 followed by 03, the control byte is below 0x20, so the
  // sequence ends before it and Ctrl-C remains a key.
  const Case cases[] = {
      {"plain bytes", {"ab"}, {character("a"), character("b")}},
      {"Ctrl-C is a key", {"\x03"}, {character("\x03")}},
      {"Enter and Backspace", {"\r\x7f"}, {character("\r"), character("\x7f")}},
      {"arrow up", {"\x1b[A"}, {sequence("\x1b[A")}},
      {"arrow split after ESC", {"\x1b", "[A"}, {sequence("\x1b[A")}},
      {"arrow split after [", {"\x1b[", "A", "x"}, {sequence("\x1b[A"), character("x")}},
      {"F5", {"\x1b[15~"}, {sequence("\x1b[15~")}},
      {"F5 a byte at a time", {"\x1b", "[", "1", "5", "~"}, {sequence("\x1b[15~")}},
      {"shifted arrow", {"\x1b[1;2C"}, {sequence("\x1b[1;2C")}},
      {"SS3 F1", {"\x1bOP"}, {sequence("\x1bOP")}},
      {"SS3 split", {"\x1bO", "P"}, {sequence("\x1bOP")}},
      {"Linux console F1", {"\x1b[[A"}, {sequence("\x1b[[A")}},
      {"two arrows at once", {"\x1b[A\x1b[B"}, {sequence("\x1b[A"), sequence("\x1b[B")}},
      {"Alt-x", {"\x1bx"}, {alt("\x1bx")}},
      {"Alt with an arrow", {"\x1b\x1b[A"}, {alt("\x1b\x1b[A")}},
      {"Alt with an accented letter", {"\x1b\xc3", "\xa9"}, {alt("\x1b\xc3\xa9")}},
      {"UTF-8 e acute", {"\xc3\xa9"}, {character("\xc3\xa9")}},
      {"UTF-8 split", {"\xe2", "\x82", "\xac"}, {character("\xe2\x82\xac")}},
      {"four-byte UTF-8", {"\xf0\x9f\x98", "\x80"}, {character("\xf0\x9f\x98\x80")}},
      {"broken UTF-8", {"\xc3z"}, {character("\xc3"), character("z")}},
      {"stray continuation byte", {"\x80"}, {character("\x80")}},
      {"overlong form, a key a byte",
       {"\xe0\x80\xaf"},
       {character("\xe0"), character("\x80"), character("\xaf")}},
      {"surrogate, a key a byte",
       {"\xed\xa0\x80"},
       {character("\xed"), character("\xa0"), character("\x80")}},
      {"lone ESC", {"\x1b"}, {escape("\x1b")}},
      {"ESC cut short by the timeout", {"\x1b[12"}, {escape("\x1b[12")}},
      {"truncated UTF-8 at the timeout", {"\xe2\x82"}, {character("\xe2\x82")}},
      {"malformed sequence ends before a control byte",
       {"\x1b[1\x03"},
       {sequence("\x1b[1"), character("\x03")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(decode(c.chunks)), describe(c.keys)) << c.name;
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_TRUE(decoder.partial());
  decoder.feed("[2");
  EXPECT_EQ(decoder.next(), std::nullopt);
  // One chunk both ends a key and starts another: '~' is the final byte of ESC [ 2 4 ~, and 'q'
  // must stay buffered for the following call.
  decoder.feed("4~q");
  EXPECT_EQ(decoder.next(), sequence("\x1b[24~"));
  EXPECT_EQ(decoder.next(), character("q"));
  EXPECT_FALSE(decoder.partial());
  // With an empty buffer the timeout must not invent an ESC.
  EXPECT_EQ(decoder.expire(), std::nullopt);
}

TEST(KeyDecoder, WaitsOnlyForACharacterThatCanStillBeWhole) {
  KeyDecoder decoder;
  decoder.feed("\xe2\x82");
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_TRUE(decoder.partial());
  decoder.feed("\xac");
  EXPECT_EQ(decoder.next(), character("\xe2\x82\xac"));
  decoder.feed("\xe0\x80");  // no character starts so
  EXPECT_EQ(decoder.next(), character("\xe0"));
  EXPECT_EQ(decoder.next(), character("\x80"));
  EXPECT_FALSE(decoder.partial());
}

TEST(KeyDecoder, AnEndlessSequenceIsCutAndDoesNotHoldBackLaterKeys) {
  KeyDecoder decoder;
  // The cut falls at 32 bytes: ESC [ and thirty '1's form the first key. The other seventy '1's
  // then come out as plain characters, followed by 'A', which makes 72 keys.
  decoder.feed("\x1b[" + std::string(100, '1') + "A");
  int keys = 0;
  std::optional<Key> last;
  while (std::optional<Key> key = decoder.next()) {
    ++keys;
    last = key;
  }
  EXPECT_FALSE(decoder.partial());
  EXPECT_EQ(last, character("A"));
  // Shows only that the run was cut, so the length limit can change without breaking this test.
  EXPECT_GT(keys, 1);
}

}  // namespace
}  // namespace quipset::console
