// Memory kept back for the way out when the heap runs dry.
#pragma once

namespace quipset::platform {

// Throwing std::bad_alloc takes memory of its own (the C++ runtime's
// emergency pool is empty in a process that started with almost none), and
// reporting the failure and giving the terminal back take a little more.
// This sets aside a reserve and a new-handler that frees it at the first
// allocation that fails, just before bad_alloc is thrown. Returns false
// when even the reserve cannot be had: the program then ends at once,
// without throwing. Called first thing in main.
bool hold_memory_reserve();

}  // namespace quipset::platform
