/*
 * Holds one iconv descriptor for the object's lifetime, and a character set that could not be
 * opened makes conversions give nothing instead of failing.
 */
#include "testsupport/c_library_charset.h"

namespace quipset::testsupport {

namespace {
// iconv_open reports failure as this value, not as a null pointer.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
}  // namespace

CLibraryCharset::CLibraryCharset(const char* name) : converter_(iconv_open("UTF-8", name)) {}

CLibraryCharset::~CLibraryCharset() {
  if (available()) iconv_close(converter_);
}

bool CLibraryCharset::available() const { return converter_ != kNone; }

std::optional<std::string> CLibraryCharset::utf8(unsigned char byte) {
  if (!available()) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  // Back to the initial state, so that no byte's conversion depends on the last.
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  // iconv moved out_at past what it wrote: CP437's 0x80 gives C3 87, a two-byte string.
  return std::string(out, out_at);
}

}  // namespace quipset::testsupport
