// `quipset grep [-i] PATTERN FILE.TAG...`: the taglines whose text matches
// a POSIX extended regular expression, each as FILE:N: and then its lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "companion/exit_code.h"
#include "console/files.h"

namespace quipset::companion {

// `args` are the words after "grep". The pattern is matched against a
// tagline's text in UTF-8, its lines joined by newlines; '^' and '$' match
// at each line, '.' never crosses one. Exit 0 when something matched, 1
// when nothing did, 2 on a bad pattern or a file that cannot be read.
ExitCode run_grep(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  console::FileSystem& files);

}  // namespace quipset::companion
