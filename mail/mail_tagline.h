// Takes the tagline from one mail message: the lines after its signature
// separator ("-- ", or "--" as editors that drop trailing blanks leave it),
// or the lines starting with "... " at the end of its text, as offline
// readers wrote them (a tear line "---" and an " * Origin:" line may follow
// them). Only text/plain parts that are not attachments are read, through
// their transfer encoding (7bit, 8bit, binary, quoted-printable, base64),
// their charset (UTF-8, Windows-1252, ISO-8859-15, under every label a web
// browser knows them by: ISO-8859-1 and US-ASCII are read as Windows-1252;
// a part that names none as UTF-8, each byte that is not UTF-8 as
// Windows-1252) and format=flowed. Quoted lines (">") are never the
// signature, and one ends it. In a signature a line that is only a name
// with an e-mail address or a URL is not part of the tagline, nor is a
// mailing list's footer, from its rule of underscores on. Equal candidates of several parts (the
// plain alternative of an HTML mail and its copy) count once; none, or two that differ, is a
// failure that says so.
//
// The message comes a piece at a time and is never held: what is kept is a
// part's header fields, the line being read, and the candidates, each
// capped (the limits below), so a message of any size is read in bounded
// memory. A failure's reason names the line of the message it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quipset::mail {

// Why a message gives no tagline; the reason names the line it is about.
struct NoTagline {
  std::string reason;
};

// What the reader found, or why it found nothing.
template <class T>
struct Found {
  Found(T v) : value(std::move(v)) {}                  // NOLINT: a value is a finding
  Found(NoTagline none) : failure(std::move(none)) {}  // NOLINT: and so is none

  bool ok() const { return !failure; }

  T value{};
  std::optional<NoTagline> failure;
};

// A line of a text part, decoded, or of the message; longer is a failure
// where it matters (in a text part) and cut short elsewhere.
inline constexpr std::size_t kMailLineLimit = 64 * 1024;
// The signature or the "... " lines taken, in bytes.
inline constexpr std::size_t kMailTaglineLimit = 16 * 1024;
// A header field that is read (Content-Type and its kin), unfolded.
inline constexpr std::size_t kMailFieldLimit = 4 * 1024;
// Multiparts inside multiparts.
inline constexpr std::size_t kMailNestingLimit = 32;

class MailReader {
 public:
  MailReader();
  ~MailReader();
  MailReader(const MailReader&) = delete;
  MailReader& operator=(const MailReader&) = delete;

  // The next bytes of the message, cut anywhere.
  void feed(std::string_view piece);
  // After the last piece: the tagline's lines in UTF-8 (trailing blanks and
  // the "... " taken off), or why there is none.
  Found<std::vector<std::string>> finish();
  // After a finish() that gave lines: the line of the message each came
  // from (the first, for one that several lines or an encoding made).
  const std::vector<std::uint64_t>& line_numbers() const;

  class State;

 private:
  std::unique_ptr<State> state_;
};

// The same for a message held whole.
Found<std::vector<std::string>> mail_tagline(std::string_view message);

}  // namespace quipset::mail
