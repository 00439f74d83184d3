/*
 * Splits the argument at its last slash, then the file name at its extension, and builds the
 * destination from the base name alone.
 */
#include "converter/names.h"

#include "platform/file_names.h"

namespace quipset::converter {

Names source_names(std::string_view argument) {
  Names names;
  names.source_path = std::string(argument);
  std::size_t slash = argument.rfind('/');
  std::string_view file = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
  std::size_t dot = platform::extension_start(file);
  names.source_name = std::string(file);
  names.base_name = std::string(file.substr(0, dot));
  // Without an extension, dot must equal the file name's length: substr then gives an empty text,
  // but throws beyond it.
  names.extension = std::string(file.substr(dot));
  names.destination_name = names.base_name + ".TAG";
  names.destination_path = names.destination_name;
  return names;
}

}  // namespace quipset::converter
