// The C library's own table of a character set (through iconv), a byte at a
// time: the oracle the tree's tables of single-byte character sets (code
// page 437, Windows-1252, the ISO 8859 ones) are checked against.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

namespace quipset::testsupport {

class CLibraryCharset {
 public:
  // `name` as iconv knows it: "CP437", "WINDOWS-1252".
  explicit CLibraryCharset(const char* name);
  ~CLibraryCharset();
  CLibraryCharset(const CLibraryCharset&) = delete;
  CLibraryCharset& operator=(const CLibraryCharset&) = delete;

  // Whether the C library has the character set at all.
  bool available() const;
  // The byte's character in UTF-8; nothing where the library has none.
  std::optional<std::string> utf8(unsigned char byte);

 private:
  iconv_t converter_;
};

}  // namespace quipset::testsupport
