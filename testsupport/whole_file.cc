/*
 * Moves whole files between disk and memory as raw bytes, throwing on a failed write and returning
 * an empty optional on a failed open.
 */
#include "testsupport/whole_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quipset::testsupport {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The empty braces are the end-of-stream iterator, so an empty file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quipset::testsupport
