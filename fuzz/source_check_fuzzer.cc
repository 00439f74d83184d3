// Any bytes as a tagline source, through quipset check and through quillex:
// check reports an error exactly when the converter refuses the source,
// never crashes, hangs or leaves a file open, and writes only printable
// findings that point into the source.
#include <cstddef>
#include <cstdint>

#include "fuzz/check_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipset::fuzz::require_check_agrees(quipset::fuzz::Bytes(data, data + size));
  return 0;
}
