// One key at a time from the bytes a terminal sends: a plain byte, a UTF-8
// character, or a whole escape sequence, so that the rest of an arrow or
// function key never reaches whoever reads the terminal next. The bytes may
// arrive split anywhere; a lone ESC is told from the start of a sequence
// only by time, so the caller waits kEscapeTimeout for more and then calls
// expire().
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quipset::console {

enum class KeyKind {
  kCharacter,  // one byte or one UTF-8 character; control bytes (Ctrl-C) included
  kSequence,   // CSI (ESC [ ... final) or SS3 (ESC O x): arrows, function keys
  kAlt,        // ESC followed by a character or by a sequence
  kEscape,     // ESC alone, or a sequence cut short by the timeout
};

struct Key {
  KeyKind kind = KeyKind::kCharacter;
  std::string bytes;

  bool operator==(const Key&) const = default;
};

inline constexpr std::chrono::milliseconds kEscapeTimeout{100};

class KeyDecoder {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole key in the bytes fed so far, if there is one.
  std::optional<Key> next();

  // Once next() has found nothing: bytes are buffered that begin a key but
  // do not complete it yet, so the caller should wait for more.
  bool partial() const { return !buffer_.empty(); }

  // No more bytes came in time: what is buffered is one key (a lone ESC, or
  // the cut-off start of a sequence or character), consumed whole.
  std::optional<Key> expire();

 private:
  std::string buffer_;
};

}  // namespace quipset::console
