// A file name as it may stand in a message. Names come from the command line
// or a directory listing, so any byte may be in them; a terminal that got
// them raw would obey the control bytes (a title, a clear, a cursor move).
#pragma once

#include <string>
#include <string_view>

namespace quipset::platform {

// The name with every byte that could drive a terminal written as \xNN: the
// C0 controls, DEL, the UTF-8 forms of the C1 controls (U+0080 to U+009F,
// both bytes), and every byte that is not part of well-formed UTF-8 (a lone
// 0x9B is CSI to an 8-bit terminal). A format control (is_format_control)
// is written as its number, \uXXXX (\UXXXXXXXX past U+FFFF): shown raw it
// would hide or reorder the text around it. Printable ASCII and the other
// well-formed UTF-8 characters stay as they are, so the name reads as the
// shell shows it.
std::string printable_name(std::string_view name);

// Whether `c` is a format control, of Unicode 15's general category Cf: the
// soft hyphen, the bidirectional marks, embeddings, overrides and isolates,
// the zero-width characters, the byte order mark, the interlinear
// annotation marks, the tags, and the rest of the category. None has a
// glyph of its own; a terminal draws them as nothing, or lets them reorder
// what follows.
bool is_format_control(char32_t c);

}  // namespace quipset::platform
