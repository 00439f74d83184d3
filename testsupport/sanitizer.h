// Whether this build runs under AddressSanitizer, whose run-time reserves
// terabytes of address space for its shadow memory: there a limit on a
// program's address space is no limit on its memory, and the program
// cannot even start under a small one.
#pragma once

namespace quipset::testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace quipset::testsupport
