// Whole files written and read back by the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quipset::testsupport {

// Replaces the file's contents; throws when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The file's bytes; nothing when it cannot be opened, so a missing file is
// told from an empty one.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace quipset::testsupport
