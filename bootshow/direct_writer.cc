#include "bootshow/direct_writer.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace quipset::bootshow {
namespace {

// Bit 0 of the adapter status is set while the adapter retraces: wait for
// the end of the current retrace, then for the start of the next one.
void wait_for_retrace(console::Pc& pc) {
  while (pc.read_adapter_status() & 0x01) {
  }
  while (!(pc.read_adapter_status() & 0x01)) {
  }
}

}  // namespace

void write_direct(console::Pc& pc, console::Cell cell, std::uint8_t attribute,
                  std::string_view text) {
  text = text.substr(0, text.find('\0'));
  console::TextMemory& memory = pc.text_memory();
  auto offset = static_cast<std::uint32_t>(console::offset_of(cell));
  for (char c : text) {
    wait_for_retrace(pc);
    memory.write_byte(offset, static_cast<std::uint8_t>(c));
    wait_for_retrace(pc);
    memory.write_byte(offset + 1, attribute);
    offset += 2;
  }
  memory.notify();
}

void write_direct_format(console::Pc& pc, console::Cell cell, std::uint8_t attribute,
                         const char* format, ...) {
  if (*format == '\0') {
    write_direct(pc, cell, attribute, std::string(console::kColumns, ' '));
    return;
  }
  char buffer[console::kColumns] = {};
  va_list values;
  va_start(values, format);
  std::vsnprintf(buffer, sizeof buffer, format, values);
  va_end(values);
  write_direct(pc, cell, attribute, buffer);
}

}  // namespace quipset::bootshow
