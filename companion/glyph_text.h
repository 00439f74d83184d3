// Code page 437 text as the UTF-8 glyphs the boot screen draws, appended to
// a buffer: every byte as its glyph, so no byte of a file can drive a
// terminal. Printable ASCII, which is its own glyph, goes over in runs
// found eight bytes at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quipset::companion {

// Where the run of printable ASCII (0x20 to 0x7E) that starts at `from`
// ends: the first byte from there on that is not its own glyph.
std::size_t plain_run_end(std::string_view cp437, std::size_t from);

// Every byte of `cp437` as its glyph.
void append_glyphs(std::string& out, std::string_view cp437);

// Text with CR LF, CR or LF line ends, each line as glyphs and each line
// end one newline; a last line without an end gets one too.
void append_glyph_lines(std::string& out, std::string_view text);

// A record's lines as dawnlit shows them, without their two leading
// spaces, as glyphs, each ended by a newline.
void append_tagline_text(std::string& out, std::string_view record);

}  // namespace quipset::companion
