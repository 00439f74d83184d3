// `quipset import`: a tagline source or fortune files into a source in code
// page 437, through the character table in fortune/import_table.h.
#pragma once

#include "companion/commands.h"
#include "fortune/import_table.h"

namespace quipset::companion {

using fortune::cp437_form;
using fortune::Cp437Form;
using fortune::describe;
using fortune::describe_character;
using fortune::FileImport;
using fortune::Import;
using fortune::import_text;
using fortune::import_utf8;
using fortune::import_utf8_file;
using fortune::kCp437Note;
using fortune::kPlainForms;
using fortune::kWindows1252Warning;
using fortune::Place;
using fortune::PlainForm;
using fortune::Refusal;
using fortune::what_is_refused;

// `quipset import`, from its row of the command table.
ExitCode import_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
