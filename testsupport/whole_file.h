// Whole files written and read back by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quipset::testsupport {

// Replaces the file's contents; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes; nothing when it cannot be opened, so a missing file is
// told from an empty one.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Text as the bytes a file layer writes.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytes as text.
inline std::string as_string(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quipset::testsupport
