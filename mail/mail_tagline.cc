#include "mail/mail_tagline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/printable_name.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace quipset::mail {

namespace {

using Lines = std::vector<std::string>;

enum class Encoding { kIdentity, kQuotedPrintable, kBase64 };
// kUnlabelled: a part that names no charset, read as the importers read
// a file: UTF-8, each byte that is not UTF-8 as Windows-1252.
enum class Charset { kUtf8, kWindows1252, kLatin9, kUnlabelled };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string_view trimmed_end(std::string_view text) {
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  text = trimmed_end(text);
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  return text;
}

std::string at_line(std::uint64_t line, std::string_view text) {
  return "line " + std::to_string(line) + ": " + std::string(text);
}

NoTagline refusal(std::string reason) { return NoTagline{std::move(reason)}; }

// A word of the message in double quotes, escaped: a charset's name may
// hold any byte.
std::string quoted_word(std::string_view word) {
  return '"' + platform::printable_name(word) + '"';
}

// A structured header field's value, MIME's way: a token, then
// "; name=value" parameters, a value a token or a quoted string, comments
// in parentheses left out.
struct FieldValue {
  std::string token;  // lowercase: "text/plain", "base64", "attachment"
  std::vector<std::pair<std::string, std::string>> parameters;  // names lowercase

  std::string parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters)
      if (key == name) return value;
    return {};
  }
};

std::string without_comments(std::string_view text) {
  std::string out;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
    } else if (depth > 0) {
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    } else if (c == '(') {
      depth = 1;
      out += ' ';
    } else {
      if (c == '"') quoted = true;
      out += c;
    }
  }
  return out;
}

FieldValue parse_field(std::string_view raw) {
  const std::string text = without_comments(raw);
  std::string_view rest = text;
  FieldValue value;
  std::size_t end = rest.find(';');
  value.token = lowered(trimmed(rest.substr(0, end)));
  while (end != std::string_view::npos) {
    rest.remove_prefix(end + 1);
    std::size_t equals = rest.find('=');
    std::size_t next = rest.find(';');
    if (equals == std::string_view::npos || (next != std::string_view::npos && next < equals)) {
      end = next;
      continue;
    }
    std::string name = lowered(trimmed(rest.substr(0, equals)));
    rest.remove_prefix(equals + 1);
    while (!rest.empty() && (is_blank(rest.front()) || rest.front() == '\r')) rest.remove_prefix(1);
    std::string content;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        content += rest[i];
      }
      rest.remove_prefix(std::min(i + 1, rest.size()));
      end = rest.find(';');
    } else {
      end = rest.find(';');
      content = std::string(trimmed(rest.substr(0, end)));
    }
    value.parameters.emplace_back(std::move(name), std::move(content));
  }
  return value;
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A charset label read as a web browser reads it: its blanks around it
// left out, letters in either case, and each label the Encoding Standard
// gives these encodings its encoding. ISO-8859-1 and US-ASCII are among
// Windows-1252's labels there: mail labelled Latin-1 is so often written
// on Windows that "Don\x92t" is meant with its apostrophe. US-ASCII's
// other registered names read as it does.
std::optional<Charset> charset_named(std::string_view name) {
  while (!name.empty() && is_ascii_blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_ascii_blank(name.back())) name.remove_suffix(1);
  if (name.empty()) return Charset::kUnlabelled;
  const std::string key = lowered(name);
  struct Label {
    std::string_view name;
    Charset charset;
  };
  // clang-format off
  static constexpr Label kLabels[] = {
      {"unicode-1-1-utf-8", Charset::kUtf8}, {"unicode11utf8", Charset::kUtf8},
      {"unicode20utf8", Charset::kUtf8}, {"utf-8", Charset::kUtf8}, {"utf8", Charset::kUtf8},
      {"x-unicode20utf8", Charset::kUtf8},
      {"csisolatin9", Charset::kLatin9}, {"iso-8859-15", Charset::kLatin9},
      {"iso8859-15", Charset::kLatin9}, {"iso885915", Charset::kLatin9},
      {"iso_8859-15", Charset::kLatin9}, {"l9", Charset::kLatin9},
      {"ansi_x3.4-1968", Charset::kWindows1252}, {"ascii", Charset::kWindows1252},
      {"cp1252", Charset::kWindows1252}, {"cp819", Charset::kWindows1252},
      {"csisolatin1", Charset::kWindows1252}, {"ibm819", Charset::kWindows1252},
      {"iso-8859-1", Charset::kWindows1252}, {"iso-ir-100", Charset::kWindows1252},
      {"iso8859-1", Charset::kWindows1252}, {"iso88591", Charset::kWindows1252},
      {"iso_8859-1", Charset::kWindows1252}, {"iso_8859-1:1987", Charset::kWindows1252},
      {"l1", Charset::kWindows1252}, {"latin1", Charset::kWindows1252},
      {"us-ascii", Charset::kWindows1252}, {"windows-1252", Charset::kWindows1252},
      {"x-cp1252", Charset::kWindows1252},
      // US-ASCII's other registered names.
      {"us", Charset::kWindows1252}, {"iso-ir-6", Charset::kWindows1252},
      {"ansi_x3.4-1986", Charset::kWindows1252}, {"iso_646.irv:1991", Charset::kWindows1252},
      {"iso646-us", Charset::kWindows1252}, {"ibm367", Charset::kWindows1252},
      {"cp367", Charset::kWindows1252}, {"csascii", Charset::kWindows1252},
  };
  // clang-format on
  for (const Label& label : kLabels) {
    if (key == label.name) return label.charset;
  }
  return std::nullopt;
}

std::optional<Encoding> encoding_named(std::string_view name) {
  if (name.empty() || name == "7bit" || name == "8bit" || name == "binary")
    return Encoding::kIdentity;
  if (name == "quoted-printable") return Encoding::kQuotedPrintable;
  if (name == "base64") return Encoding::kBase64;
  return std::nullopt;
}

// ISO-8859-15: Latin-1 but for eight places.
char32_t latin9(unsigned char byte) {
  switch (byte) {
    case 0xA4:
      return 0x20AC;
    case 0xA6:
      return 0x0160;
    case 0xA8:
      return 0x0161;
    case 0xB4:
      return 0x017D;
    case 0xB8:
      return 0x017E;
    case 0xBC:
      return 0x0152;
    case 0xBD:
      return 0x0153;
    case 0xBE:
      return 0x0178;
    default:
      return byte;
  }
}

// `bytes` in `charset` as UTF-8; false when a byte is no character of it
// (each such byte becomes U+FFFD). Only UTF-8 has such bytes: the five
// Windows-1252 leaves out are the C1 controls of their values, as a web
// browser reads them.
bool to_utf8(std::string_view bytes, Charset charset, std::string& out) {
  bool sound = true;
  while (!bytes.empty()) {
    const unsigned char byte = static_cast<unsigned char>(bytes.front());
    std::size_t length = 1;
    char32_t c = byte;
    if (byte >= 0x80) {
      switch (charset) {
        case Charset::kUtf8:
        case Charset::kUnlabelled: {
          auto [code_point, size] = text::decode_utf8(bytes);
          if (size != 0) {
            c = code_point;
            length = size;
          } else if (charset == Charset::kUnlabelled) {
            c = text::windows1252_character(byte).value_or(byte);
          } else {
            c = 0xFFFD;
            sound = false;
          }
          break;
        }
        case Charset::kLatin9:
          c = latin9(byte);
          break;
        case Charset::kWindows1252:
          c = text::windows1252_character(byte).value_or(byte);
          break;
      }
    }
    text::append_utf8(out, c);
    bytes.remove_prefix(length);
  }
  return sound;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// What a run of lines gave: the signature, or the "... " lines.
struct Taken {
  Lines lines;
  std::vector<std::uint64_t> numbers;  // the message's line of each
  std::uint64_t first = 0;             // its first line in the message; 0 for none yet
  std::size_t bytes = 0;
  bool over = false;      // ran past kMailTaglineLimit
  std::uint64_t bad = 0;  // the first line with a byte that is no character

  void add(std::string_view text, bool sound, std::uint64_t line) {
    if (lines.empty() && text.empty() && !over) return;  // blank lines before it
    if (first == 0) first = line;
    if (!sound && bad == 0) bad = line;
    bytes += text.size() + 1;
    if (bytes > kMailTaglineLimit) {
      over = true;
      lines.clear();
      numbers.clear();
      return;
    }
    if (!over) {
      lines.emplace_back(text);
      numbers.push_back(line);
    }
  }
  bool empty() const { return lines.empty() && !over; }
  void trim() {
    while (!lines.empty() && lines.back().empty()) {
      lines.pop_back();
      numbers.pop_back();
    }
  }
};

struct Candidate {
  Lines lines;
  std::vector<std::uint64_t> numbers;
  std::uint64_t line = 0;
};

bool is_tear_line(std::string_view text) { return text == "---" || text.starts_with("--- "); }

// The line a mailing list's footer starts with, as list servers write it.
bool is_footer_rule(std::string_view text) {
  return text.size() >= 10 && text.find_first_not_of('_') == std::string_view::npos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An e-mail address (in angle brackets or after "mailto:" too) or a URL,
// as a word of a line.
bool is_address(std::string_view word) {
  while (!word.empty() && (word.front() == '<' || word.front() == '(' || word.front() == '['))
    word.remove_prefix(1);
  while (!word.empty() && std::string_view(">)],.;").find(word.back()) != std::string_view::npos)
    word.remove_suffix(1);
  const std::string key = lowered(word);
  std::string_view w = key;
  if (w.starts_with("mailto:")) w.remove_prefix(7);
  if (w.starts_with("www.") && w.size() > 4) return true;
  const std::size_t scheme = w.find("://");
  if (scheme != std::string_view::npos && scheme > 0 && w.size() > scheme + 3) {
    return std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(scheme),
                       [](char c) { return is_ascii_letter(c) || c == '+' || c == '-'; });
  }
  const std::size_t at = w.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::string_view domain = w.substr(at + 1);
  const std::size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size() &&
         domain.find('@') == std::string_view::npos;
}

// A word of a person's name: capitalised ("Joe", "J.", "O'Brien",
// "Jean-Luc", a letter beyond ASCII first), or a particle of one ("de",
// "van"), its quotes left out.
bool is_name_word(std::string_view word) {
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '"' || word.back() == ',')) word.remove_suffix(1);
  if (word.empty()) return false;
  static constexpr std::string_view kParticles[] = {"de",  "da",  "di", "del", "der", "den",
                                                    "van", "von", "la", "le",  "du",  "y"};
  if (std::find(std::begin(kParticles), std::end(kParticles), word) != std::end(kParticles))
    return true;
  const unsigned char first = static_cast<unsigned char>(word.front());
  if (!(first >= 'A' && first <= 'Z') && first < 0x80) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80 || c == '.' || c == '-' ||
           c == '\'';
  });
}

// A line of a signature that says who wrote it and where to find them, not
// a tagline: only an e-mail address or a URL, with a name, a few words at
// most, and the dashes, bars or commas between them.
bool is_address_line(std::string_view text) {
  bool address = false;
  int names = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) continue;
    if (is_address(word)) {
      address = true;
    } else if (word == "-" || word == "--" || word == "|" || word == "," || word == "/") {
      continue;
    } else if (is_name_word(word) && ++names <= 5) {
      continue;
    } else {
      return false;
    }
  }
  return address;
}

// The rule a mail reader puts above the message a reply quotes whole,
// unmarked: "-----Original Message-----", "----- Original Message -----".
bool is_original_message_rule(std::string_view text) {
  const std::size_t first = text.find_first_not_of('-');
  const std::size_t last = text.find_last_not_of('-');
  if (first < 5 || first == std::string_view::npos || text.size() - 1 - last < 5) return false;
  return lowered(trimmed(text.substr(first, last + 1 - first))) == "original message";
}

// The line a reply puts above the lines it quotes, such as "On Mon, 4 Jan
// 2027 at 10:00, Bob <bob@example.org> wrote:": one only when a blank or
// a quoted line, or the end of the part, follows it.
bool may_be_attribution(std::string_view stripped) { return stripped.ends_with("wrote:"); }

// The candidates of one text part, its decoded lines seen one at a time.
class PartScanner {
 public:
  explicit PartScanner(std::string charset_name) : charset_name_(std::move(charset_name)) {}

  void line(std::string_view text, bool sound, std::uint64_t number) {
    if (footer_) return;
    if (attribution_) {
      // The line held back says who wrote the quoted lines below it when
      // they follow; else it is a line of the signature like any other.
      const Held held = std::move(*attribution_);
      attribution_.reset();
      if (trimmed(text).empty() || text.starts_with('>')) {
        signature_ended_ = true;
        dots_ = {};
      } else {
        take(held.text, held.sound, held.number);
      }
    }
    if (text.starts_with('>')) {  // quoted: not the signature, and the end of one
      if (in_signature_) signature_ended_ = true;
      dots_ = {};
      return;
    }
    const std::string_view stripped = trimmed_end(text);
    // A message quoted whole below the rule: nothing of it is the tagline.
    if (is_original_message_rule(stripped)) {
      footer_ = true;
      return;
    }
    if (in_signature_ && !signature_ended_ && may_be_attribution(stripped)) {
      attribution_ = Held{std::string(stripped), sound, number};
      return;
    }
    take(stripped, sound, number);
  }

 private:
  struct Held {
    std::string text;
    bool sound = true;
    std::uint64_t number = 0;
  };

  // A line that is not quoted, its trailing blanks left out.
  void take(std::string_view stripped, bool sound, std::uint64_t number) {
    if (stripped == "--") {
      if (separators_ < 2) separator_lines_[separators_] = number;
      ++separators_;
      in_signature_ = true;
      signature_ended_ = false;
      signature_ = {};
      dots_ = {};
      return;
    }
    // A mailing list's footer follows the signature or the "... " lines:
    // from its rule on, nothing of the part is the tagline.
    if (is_footer_rule(stripped) && ((in_signature_ && !signature_ended_) || !dots_.empty())) {
      footer_ = true;
      return;
    }
    if (in_signature_ && !signature_ended_ && !is_address_line(stripped))
      signature_.add(stripped, sound, number);
    if (stripped.starts_with("... ")) {
      if (dots_closed_) dots_ = {};
      dots_closed_ = false;
      dots_.add(stripped.substr(4), sound, number);
    } else if (!dots_.empty() &&
               (stripped.empty() || is_tear_line(stripped) || stripped.starts_with(" * Origin:"))) {
      dots_closed_ = true;
    } else {
      dots_ = {};
      dots_closed_ = false;
    }
  }

 public:
  // The part's one candidate, none, or why it cannot give one.
  Found<std::optional<Candidate>> finish() {
    // The part's last line says who wrote what follows it.
    if (attribution_) attribution_.reset();
    if (separators_ > 1)
      return refusal("two signature separators in one text part, at lines " +
                     std::to_string(separator_lines_[0]) + " and " +
                     std::to_string(separator_lines_[1]) + "; nothing taken");
    signature_.trim();
    dots_.trim();
    Taken* taken = nullptr;
    if (!signature_.empty() && !dots_.empty()) {
      Lines dotted;
      for (const std::string& line : dots_.lines) dotted.push_back("... " + line);
      if (signature_.over || dots_.over || dotted != signature_.lines)
        return refusal("two taglines to choose from, the signature at line " +
                       std::to_string(signature_.first) + " and the \"... \" lines at line " +
                       std::to_string(dots_.first) + "; nothing taken");
      taken = &dots_;
    } else if (!signature_.empty()) {
      taken = &signature_;
    } else if (!dots_.empty()) {
      taken = &dots_;
    } else {
      return std::optional<Candidate>();
    }
    if (taken->over)
      return refusal(at_line(
          taken->first, "the tagline runs over " + std::to_string(kMailTaglineLimit) + " bytes"));
    if (taken->bad != 0)
      return refusal(at_line(taken->bad,
                             "the tagline holds bytes that are no characters of " + charset_name_));
    return std::optional<Candidate>(
        Candidate{std::move(taken->lines), std::move(taken->numbers), taken->first});
  }

 private:
  std::string charset_name_;
  int separators_ = 0;
  std::array<std::uint64_t, 2> separator_lines_{};
  bool in_signature_ = false;
  bool signature_ended_ = false;
  Taken signature_;
  Taken dots_;
  bool dots_closed_ = false;         // blank, tear or origin lines came after them
  bool footer_ = false;              // a mailing list's footer has begun
  std::optional<Held> attribution_;  // a line of the signature that may say who wrote the quote
};

struct Multipart {
  std::string boundary;
  bool digest = false;  // whose parts are messages unless they say otherwise
};

enum class Mode { kHeaders, kText, kSkip };

}  // namespace

class MailReader::State {
 public:
  State() { start_headers(false); }

  void feed(std::string_view piece) {
    while (!piece.empty() && !failure_) {
      const void* found = std::memchr(piece.data(), '\n', piece.size());
      const std::size_t end =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - piece.data())
                : piece.size();
      keep(piece.substr(0, end));
      if (!found) return;
      end_line();
      piece.remove_prefix(end + 1);
    }
  }

  Found<Lines> finish() {
    if (!line_.empty() || line_cut_) end_line();
    if (!failure_) end_part();
    if (failure_) return *failure_;
    if (!candidate_)
      return refusal(text_parts_ == 0 ? "no tagline: the message has no text/plain part"
                                      : "no tagline: no signature after a \"-- \" line and no "
                                        "\"... \" lines at the end of the text");
    numbers_ = std::move(candidate_->numbers);
    return std::move(candidate_->lines);
  }

  const std::vector<std::uint64_t>& numbers() const { return numbers_; }

 private:
  void keep(std::string_view bytes) {
    const std::size_t room = kMailLineLimit - line_.size();
    if (bytes.size() > room) line_cut_ = true;
    line_.append(bytes.substr(0, room));
  }

  void end_line() {
    ++line_number_;
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    take_line(line, line_cut_);
    line_.clear();
    line_cut_ = false;
  }

  void fail(std::string reason) {
    if (!failure_) failure_ = refusal(std::move(reason));
  }

  void take_line(std::string_view line, bool cut) {
    if (failure_) return;
    if (line.starts_with("--") && boundary(line)) return;
    switch (mode_) {
      case Mode::kHeaders:
        header_line(line, cut);
        break;
      case Mode::kText:
        text_line(line, cut);
        break;
      case Mode::kSkip:
        break;
    }
  }

  // A delimiter of an open multipart, innermost first, ends the part being
  // read and every part inside it; its close ends the multipart too.
  bool boundary(std::string_view line) {
    for (std::size_t k = stack_.size(); k-- > 0;) {
      const std::string& name = stack_[k].boundary;
      if (!line.substr(2).starts_with(name)) continue;
      std::string_view rest = line.substr(2 + name.size());
      const bool close = rest.starts_with("--");
      if (!close && !trimmed_end(rest).empty()) continue;
      end_part();
      if (failure_) return true;
      stack_.resize(k + 1);
      if (close) {
        stack_.pop_back();
        mode_ = Mode::kSkip;  // the epilogue
      } else {
        start_headers(stack_[k].digest);
      }
      return true;
    }
    return false;
  }

  void start_headers(bool in_digest) {
    mode_ = Mode::kHeaders;
    in_digest_ = in_digest;
    part_line_ = line_number_ + 1;
    content_type_.clear();
    encoding_.clear();
    disposition_.clear();
    open_field_ = nullptr;
    open_field_name_ = {};
  }

  void header_line(std::string_view line, bool cut) {
    if (line.empty()) {
      end_headers();
      return;
    }
    std::string_view value;
    if (is_blank(line.front())) {
      value = line;  // unfolded: the line end goes, its blanks stay
    } else {
      open_field_ = nullptr;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return;  // no field, as an mbox "From " line
      const std::string name = lowered(trimmed(line.substr(0, colon)));
      if (name == "content-type") {
        open_field_ = &content_type_;
        open_field_name_ = "Content-Type";
      } else if (name == "content-transfer-encoding") {
        open_field_ = &encoding_;
        open_field_name_ = "Content-Transfer-Encoding";
      } else if (name == "content-disposition") {
        open_field_ = &disposition_;
        open_field_name_ = "Content-Disposition";
      }
      value = line.substr(colon + 1);
    }
    if (!open_field_) return;
    if (cut || open_field_->size() + value.size() > kMailFieldLimit) {
      fail(at_line(line_number_, "the " + std::string(open_field_name_) + " field runs over " +
                                     std::to_string(kMailFieldLimit) + " bytes"));
      return;
    }
    open_field_->append(value);
  }

  void end_headers() {
    const FieldValue type = parse_field(content_type_);
    std::string kind = type.token;
    if (kind.empty() || kind.find('/') == std::string::npos)
      kind = in_digest_ ? "message/rfc822" : "text/plain";
    mode_ = Mode::kSkip;
    if (kind.starts_with("multipart/")) {
      const std::string name = type.parameter("boundary");
      if (name.empty()) return;  // read as nothing
      if (stack_.size() >= kMailNestingLimit) {
        fail(at_line(part_line_,
                     "multiparts nested more than " + std::to_string(kMailNestingLimit) + " deep"));
        return;
      }
      stack_.push_back({name, kind == "multipart/digest"});
      return;  // the preamble
    }
    if (kind != "text/plain" || parse_field(disposition_).token == "attachment") return;
    ++text_parts_;
    const std::string charset_name = type.parameter("charset");
    const std::optional<Charset> charset = charset_named(charset_name);
    if (!charset) {
      fail(at_line(part_line_, "a text part in charset " + quoted_word(charset_name) +
                                   ", which is not read (UTF-8, US-ASCII, ISO-8859-1, "
                                   "ISO-8859-15 and Windows-1252 are)"));
      return;
    }
    const std::string encoding_name = parse_field(encoding_).token;
    const std::optional<Encoding> encoding = encoding_named(encoding_name);
    if (!encoding) {
      fail(at_line(part_line_, "a text part in transfer encoding " + quoted_word(encoding_name) +
                                   ", which is not read (7bit, 8bit, binary, "
                                   "quoted-printable and base64 are)"));
      return;
    }
    mode_ = Mode::kText;
    charset_ = *charset;
    encoding_kind_ = *encoding;
    flowed_ = lowered(type.parameter("format")) == "flowed";
    delete_space_ = lowered(type.parameter("delsp")) == "yes";
    decoded_.clear();
    decoded_line_ = 0;
    bits_ = 0;
    bit_count_ = 0;
    flowing_.clear();
    flowing_line_ = 0;
    scanner_.emplace(quoted_word(charset_name));
  }

  // A raw line of a text part's body, through its transfer encoding.
  void text_line(std::string_view line, bool cut) {
    if (cut) {
      fail(at_line(line_number_,
                   "a line of a text part runs over " + std::to_string(kMailLineLimit) + " bytes"));
      return;
    }
    switch (encoding_kind_) {
      case Encoding::kIdentity:
        decoded_line_ = line_number_;
        decoded_.assign(line);
        put_byte('\n');
        break;
      case Encoding::kQuotedPrintable: {
        line = trimmed_end(line);  // blanks at the end were added on the way
        bool soft = false;
        for (std::size_t i = 0; i < line.size() && !failure_; ++i) {
          if (line[i] != '=') {
            put_byte(line[i]);
          } else if (i + 1 == line.size()) {
            soft = true;
          } else if (i + 2 < line.size() && hex_digit(line[i + 1]) >= 0 &&
                     hex_digit(line[i + 2]) >= 0) {
            put_byte(static_cast<char>(hex_digit(line[i + 1]) * 16 + hex_digit(line[i + 2])));
            i += 2;
          } else {
            put_byte('=');  // not an escape: kept as it stands
          }
        }
        if (!soft) put_byte('\n');
        break;
      }
      case Encoding::kBase64:
        for (char c : line) {
          if (c == '=') {
            bit_count_ = 0;  // padding ends a quantum
            continue;
          }
          const int digit = base64_digit(c);
          if (digit < 0) continue;
          bits_ = (bits_ << 6) | static_cast<std::uint32_t>(digit);
          bit_count_ += 6;
          if (bit_count_ >= 8) {
            bit_count_ -= 8;
            put_byte(static_cast<char>((bits_ >> bit_count_) & 0xFF));
            if (failure_) return;
          }
        }
        break;
    }
  }

  // A decoded byte; a line of the part's text ends at LF.
  void put_byte(char c) {
    if (decoded_.empty() && decoded_line_ == 0) decoded_line_ = line_number_;
    if (c != '\n') {
      if (decoded_.size() >= kMailLineLimit) {
        fail(at_line(decoded_line_, "a line of a text part runs over " +
                                        std::to_string(kMailLineLimit) + " bytes"));
        return;
      }
      decoded_ += c;
      return;
    }
    std::string_view bytes = decoded_;
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
    std::string text;
    const bool sound = to_utf8(bytes, charset_, text);
    flow(std::move(text), sound, decoded_line_);
    decoded_.clear();
    decoded_line_ = 0;
  }

  // format=flowed: a line ending in a blank goes on in the next one.
  void flow(std::string text, bool sound, std::uint64_t number) {
    if (!flowed_) {
      scanner_->line(text, sound, number);
      return;
    }
    if (text.starts_with('>')) {
      end_flow();
      scanner_->line(text, sound, number);
      return;
    }
    if (text.starts_with(' ')) text.erase(0, 1);  // stuffed
    if (text == "-- ") {
      end_flow();
      scanner_->line(text, sound, number);
      return;
    }
    if (flowing_line_ == 0) flowing_line_ = number;
    flowing_sound_ = flowing_sound_ && sound;
    const bool goes_on = text.ends_with(' ');
    if (goes_on && delete_space_) text.pop_back();
    if (flowing_.size() + text.size() > kMailLineLimit) {
      fail(at_line(flowing_line_, "a flowed line of a text part runs over " +
                                      std::to_string(kMailLineLimit) + " bytes"));
      return;
    }
    flowing_ += text;
    if (!goes_on) end_flow();
  }

  void end_flow() {
    if (flowing_line_ == 0) return;
    scanner_->line(flowing_, flowing_sound_, flowing_line_);
    flowing_.clear();
    flowing_line_ = 0;
    flowing_sound_ = true;
  }

  // The text part being read ends: its last line, and its candidate.
  void end_part() {
    if (mode_ != Mode::kText || failure_) return;
    mode_ = Mode::kSkip;
    if (!decoded_.empty()) put_byte('\n');
    if (failure_) return;
    end_flow();
    Found<std::optional<Candidate>> found = scanner_->finish();
    scanner_.reset();
    if (!found.ok()) {
      failure_ = std::move(found.failure);
      return;
    }
    if (!found.value) return;
    if (!candidate_) {
      candidate_ = std::move(found.value);
    } else if (candidate_->lines != found.value->lines) {
      fail("two taglines to choose from, at lines " + std::to_string(candidate_->line) + " and " +
           std::to_string(found.value->line) + " in two text parts; nothing taken");
    }
  }

  std::string line_;
  bool line_cut_ = false;
  std::uint64_t line_number_ = 0;
  std::optional<NoTagline> failure_;

  std::vector<Multipart> stack_;
  Mode mode_ = Mode::kHeaders;
  bool in_digest_ = false;
  std::uint64_t part_line_ = 1;
  std::string content_type_;
  std::string encoding_;
  std::string disposition_;
  std::string* open_field_ = nullptr;
  std::string_view open_field_name_;

  Charset charset_ = Charset::kUtf8;
  Encoding encoding_kind_ = Encoding::kIdentity;
  bool flowed_ = false;
  bool delete_space_ = false;
  std::string decoded_;
  std::uint64_t decoded_line_ = 0;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::string flowing_;
  std::uint64_t flowing_line_ = 0;
  bool flowing_sound_ = true;
  std::optional<PartScanner> scanner_;

  std::size_t text_parts_ = 0;
  std::optional<Candidate> candidate_;
  std::vector<std::uint64_t> numbers_;
};

MailReader::MailReader() : state_(std::make_unique<State>()) {}
MailReader::~MailReader() = default;

void MailReader::feed(std::string_view piece) { state_->feed(piece); }

Found<Lines> MailReader::finish() { return state_->finish(); }

const std::vector<std::uint64_t>& MailReader::line_numbers() const { return state_->numbers(); }

Found<Lines> mail_tagline(std::string_view message) {
  MailReader reader;
  reader.feed(message);
  return reader.finish();
}

}  // namespace quipset::mail
