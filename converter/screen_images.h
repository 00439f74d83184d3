// The converter's two full-screen images: the about screen and the working
// screen, 4000 bytes each (character, attribute per cell), laid out as the
// PC's text memory is.
#pragma once

#include "console/text_memory.h"

namespace quipset::converter {

const console::ScreenImage& about_screen_image();
const console::ScreenImage& working_screen_image();

}  // namespace quipset::converter
