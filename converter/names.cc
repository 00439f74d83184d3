#include "converter/names.h"

#include "console/file_names.h"

namespace quipset::converter {

Names derive_names(std::string_view argument) {
  Names names;
  names.source_path = std::string(argument);
  std::size_t slash = argument.rfind('/');
  std::string_view file = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
  std::size_t dot = console::extension_start(file);
  names.source_name = std::string(file);
  names.base_name = std::string(file.substr(0, dot));
  names.extension = std::string(file.substr(dot));
  names.destination_name = names.base_name + ".TAG";
  names.destination_path = names.destination_name;
  return names;
}

bool is_quipset_extension(std::string_view extension) {
  constexpr std::string_view kTag = ".TAG";
  if (extension.size() != kTag.size()) return false;
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    char c = extension[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kTag[i]) return false;
  }
  return true;
}

}  // namespace quipset::converter
