// The fortune layout as the commands use it: its steps' failures given
// the exit codes they earn.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "companion/outcome.h"
#include "fortune/fortune_import.h"
#include "text/code_pages.h"

namespace quipset::companion {

using fortune::FortuneFile;
using fortune::FortuneImport;
using fortune::FortuneImporter;
using fortune::FortuneOptions;
using fortune::import_fortunes;
using fortune::is_strfile_index;
using fortune::kMostEntryText;

// fortune::tagline_record: a text that cannot be a tagline earns kNegative.
Outcome<std::string> tagline_record(std::string_view text, std::string_view from,
                                    std::optional<text::Encoding> encoding,
                                    const std::function<void(std::string_view)>& note);

// fortune::read_tagline_text: a text past what a tagline holds earns kNegative.
Outcome<std::string> read_tagline_text(std::istream& in, std::string_view from);

// fortune::fortune_author.
Outcome<std::string> fortune_author(std::string_view name);

}  // namespace quipset::companion
