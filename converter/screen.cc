#include "converter/screen.h"

#include <algorithm>
#include <charconv>

#include "console/exit_request.h"
#include "converter/credits.h"
#include "converter/screen_images.h"
#include "text/cp437.h"

namespace quipset::converter {
namespace {

constexpr std::uint8_t kPanel = 0x70;
constexpr std::uint8_t kPanelBright = 0x7F;
constexpr std::size_t kTextLimit = 255;
constexpr std::string_view kBar =
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";
static_assert(kBar.size() == 19);

}  // namespace

void Screen::detect_display() { monochrome_ = (pc_.equipment_byte() & 0x30) == 0x30; }

void Screen::draw_counters() {
  updates_before_draw_ = kCounterUpdatesPerDraw;
  if (!counters_pending_) return;
  counters_pending_ = false;
  bool wrote = false;
  for (CounterField* field :
       {&bytes_read_, &lines_read_, &taglines_read_, &bytes_saved_, &taglines_saved_}) {
    wrote |= put_counter(*field);
  }
  if (wrote) pc_.text_memory().changed();
}

void Screen::set_cursor_visible(bool visible) {
  draw_counters();
  if (!visible) {
    pc_.console().set_cursor_shape(0x20, 0x00);
  } else if (monochrome_) {
    pc_.console().set_cursor_shape(0x0C, 0x0D);
  } else {
    pc_.console().set_cursor_shape(0x06, 0x07);
  }
}

void Screen::show_screen(ScreenKind kind) {
  pc_.text_memory().copy_image(kind == ScreenKind::kAbout ? about_screen_image()
                                                          : working_screen_image());
  shown_percent_[0] = shown_percent_[1] = {};
  for (CounterField* field :
       {&bytes_read_, &lines_read_, &taglines_read_, &bytes_saved_, &taglines_saved_}) {
    *field = {field->position};
  }
  counters_pending_ = false;
  updates_before_draw_ = kCounterUpdatesPerDraw;
  write_at(console::Position(3, 2), kGreyText, kTitle);
  if (kind == ScreenKind::kAbout) {
    write_at(console::Position(7, 8), kPanel, kTitle);
    write_at(console::Position(7, 9), kPanel, kNoticeLine);
    write_at(console::Position(7, 11), kPanel, kProgramName);
    write_at(console::Position(12, 13), kPanel, kFormatName);
    write_at(console::Position(14, 18), kPanelBright, kCommandName);
  }
}

void Screen::write_at(console::Position position, std::uint8_t attribute, std::string_view text) {
  draw_counters();
  console::Console& console = pc_.console();
  console.set_attribute(attribute);
  console.move_cursor(position);
  console.write_text(text.substr(0, kTextLimit));
}

void Screen::write_name_at(console::Position position, std::string_view name) {
  draw_counters();
  std::string glyphs;
  text::append_utf8_to_cp437(glyphs, name);
  put_cells(position, kWhiteText, std::string_view(glyphs).substr(0, kNameFieldWidth));
  pc_.text_memory().changed();
}

void Screen::write_number_at(console::Position position, std::uint8_t attribute,
                             std::int64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  write_at(position, attribute, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void Screen::put_cells(console::Position position, std::uint8_t attribute, std::string_view text) {
  std::uint8_t* cell = cells_ + cell_offset(position);
  for (char byte : text) {
    *cell++ = static_cast<std::uint8_t>(byte);
    *cell++ = attribute;
  }
}

bool Screen::put_counter(CounterField& field) {
  if (field.given == field.shown) return false;
  field.shown = field.given;
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, field.shown);
  (void)error;
  put_cells(field.position, kWhiteText,
            std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return true;
}

void Screen::rewrite_progress(Panel panel, std::uint64_t total, std::uint64_t current) {
  draw_counters();
  int column = panel == Panel::kSource ? 11 : 49;
  // 64 bits: in 32, current × 100 overflows past about 21 MB of source.
  std::uint64_t percent = current * 100 / total;
  // The values with percent × total <= current × 100 < (percent + 1) × total.
  shown_percent_[panel == Panel::kSource ? 0 : 1] = {total, (percent * total + 99) / 100,
                                                     ((percent + 1) * total + 99) / 100};
  char field[24];
  auto [end, error] = std::to_chars(field, field + sizeof field, percent);
  (void)error;
  std::string_view digits(field, static_cast<std::size_t>(end - field));
  // Right-aligned in three columns; a longer number runs on to the right.
  std::size_t blanks = 3 - std::min<std::size_t>(3, digits.size());
  put_cells(console::Position(column, 14), kWhiteText, std::string_view("   ").substr(0, blanks));
  put_cells(console::Position(column + static_cast<int>(blanks), 14), kWhiteText, digits);
  std::uint64_t length = std::min<std::uint64_t>(percent * 19 / 100, kBar.size());
  put_cells(console::Position(column + 5, 14), kWhiteText, kBar.substr(0, length));
  pc_.text_memory().changed();
}

void Screen::park_cursor() {
  draw_counters();
  pc_.console().set_attribute(kGreyText);
  pc_.console().move_cursor(console::Position(1, 24));
}

void Screen::alarm() {
  draw_counters();
  for (int i = 0; i < 7; ++i) {
    pc_.tone(1000);
    pc_.delay(50);
    pc_.tone(1500);
    pc_.delay(50);
    pc_.tone_off();
  }
}

void Screen::end_for_signal() {
  try {
    pc_.check_signals();
  } catch (const console::ExitRequest&) {
    park_cursor();
    set_cursor_visible(true);
    throw;
  }
}

}  // namespace quipset::converter
