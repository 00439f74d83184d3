/*
 * Paints the converter's two screens and keeps their counters, names and progress bars current.
 * Fixed texts and plain numbers go through the console with its cursor and attribute, while
 * counters, names and progress are stored straight into the text cells and then announced with
 * changed(). Counter values wait until draw_counters runs, and the other output methods call it
 * first, so that waiting counters reach the screen before newer output. Switching screens instead
 * drops what is waiting and forgets what was shown.
 */
#include "converter/screen.h"

#include <algorithm>
#include <charconv>

#include "converter/credits.h"
#include "converter/screen_images.h"
#include "platform/exit_request.h"
#include "text/cp437.h"

namespace quipset::converter {
namespace {

// The cut write_at makes, which is independent of the field's width: a text wider than its field
// runs on to the right.
constexpr std::size_t kTextLimit = 255;

constexpr std::size_t width_of(Field field) {
  return static_cast<std::size_t>(layout(field).width);
}

// A full bar, and the blanks a percentage may start with.
constexpr std::string_view kBar =
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";
constexpr std::string_view kBlanks = "   ";
// rewrite_progress scales one kBar for both panels, so both bar fields must have its width.
static_assert(kBar.size() == width_of(Field::kSourceBar) &&
              kBar.size() == width_of(Field::kDestinationBar));
static_assert(kBlanks.size() == width_of(Field::kSourcePercent) &&
              kBlanks.size() == width_of(Field::kDestinationPercent));

// The credit texts fit the fields the about screen gives them.
static_assert(kTitle.size() <= width_of(Field::kTitle) &&
              kTitle.size() <= width_of(Field::kAboutTitle) &&
              kNoticeLine.size() <= width_of(Field::kAboutNotice) &&
              kProgramName.size() <= width_of(Field::kAboutProgramName) &&
              kFormatName.size() <= width_of(Field::kAboutFormatName) &&
              kCommandName.size() <= width_of(Field::kAboutCommandName));

struct ProgressFields {
  Field percent, bar;
};
constexpr ProgressFields progress_fields(Panel panel) {
  return panel == Panel::kSource
             ? ProgressFields{Field::kSourcePercent, Field::kSourceBar}
             : ProgressFields{Field::kDestinationPercent, Field::kDestinationBar};
}

}  // namespace

// Monochrome needs both bits of 0x30 set; one alone, such as 0x20, counts as colour.
void Screen::detect_display() { monochrome_ = (pc_.equipment_byte() & 0x30) == 0x30; }

// Restarts the countdown even when nothing is pending, so any output that flushes the counters
// also puts off the next periodic draw.
void Screen::draw_counters() {
  updates_before_draw_ = kCounterUpdatesPerDraw;
  if (!counters_pending_) return;
  counters_pending_ = false;
  bool wrote = false;
  for (CounterField* field :
       {&bytes_read_, &lines_read_, &taglines_read_, &bytes_saved_, &taglines_saved_}) {
    // The |= always calls put_counter; a short-circuiting || would skip the remaining counters
    // after the first one written.
    wrote |= put_counter(*field);
  }
  if (wrote) pc_.text_memory().changed();
}

void Screen::set_cursor_visible(bool visible) {
  draw_counters();
  if (!visible) {
    // Bit 0x20 in the start line turns the cursor off; the other shapes are underlines at the
    // bottom of a monochrome or colour character cell.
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
  // The new image replaces the old numbers, so remembered values must go too, or an unchanged
  // value would be taken as already on screen.
  shown_percent_[0] = shown_percent_[1] = {};
  for (CounterField* field :
       {&bytes_read_, &lines_read_, &taglines_read_, &bytes_saved_, &taglines_saved_}) {
    *field = {field->field};
  }
  counters_pending_ = false;
  updates_before_draw_ = kCounterUpdatesPerDraw;
  write_at(Field::kTitle, kTitle);
  if (kind == ScreenKind::kAbout) {
    write_at(Field::kAboutTitle, kTitle);
    write_at(Field::kAboutNotice, kNoticeLine);
    write_at(Field::kAboutProgramName, kProgramName);
    write_at(Field::kAboutFormatName, kFormatName);
    write_at(Field::kAboutCommandName, kCommandName);
  }
}

void Screen::write_at(Field field, std::string_view text) {
  draw_counters();
  const FieldLayout& at = layout(field);
  console::Console& console = pc_.console();
  console.set_attribute(at.attribute);
  console.move_cursor(at.position);
  console.write_text(text.substr(0, kTextLimit));
}

void Screen::write_name_at(Field field, std::string_view name) {
  draw_counters();
  const FieldLayout& at = layout(field);
  std::string glyphs;
  // Converted before the cut, so that the width counts one byte per cell and no UTF-8 sequence is
  // split.
  text::append_utf8_to_cp437(glyphs, name);
  put_cells(at.position, at.attribute, std::string_view(glyphs).substr(0, width_of(field)));
  pc_.text_memory().changed();
}

void Screen::write_number_at(Field field, std::int64_t value) {
  // An int64_t needs at most 20 characters with its sign, so to_chars cannot run out of room.
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  write_at(field, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Stores character and attribute pairs without moving the cursor or checking bounds; callers limit
// the text and call changed() afterwards.
void Screen::put_cells(console::Position position, std::uint8_t attribute, std::string_view text) {
  std::uint8_t* cell = cells_ + cell_offset(position);
  for (char byte : text) {
    *cell++ = static_cast<std::uint8_t>(byte);
    *cell++ = attribute;
  }
}

// Digits start at the left and nothing after them is blanked, so a shorter number would leave old
// digits behind: 99 over 100 would read 990.
bool Screen::put_counter(CounterField& field) {
  if (field.given == field.shown) return false;
  field.shown = field.given;
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, field.shown);
  (void)error;
  const FieldLayout& at = layout(field.field);
  put_cells(at.position, at.attribute,
            std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return true;
}

// The total must not be zero. The remembered bounds are rounded up by the + 99: with total 300 and
// current 100, percent is 33 and the bounds are 99 and 102, so 99 to 101 all show 33.
void Screen::rewrite_progress(Panel panel, std::uint64_t total, std::uint64_t current) {
  draw_counters();
  const FieldLayout& number = layout(progress_fields(panel).percent);
  const FieldLayout& bar = layout(progress_fields(panel).bar);
  // 64 bits: in 32, current × 100 overflows past about 21 MB of source.
  std::uint64_t percent = current * 100 / total;
  // The values with percent × total <= current × 100 < (percent + 1) × total.
  shown_percent_[panel == Panel::kSource ? 0 : 1] = {total, (percent * total + 99) / 100,
                                                     ((percent + 1) * total + 99) / 100};
  char field[24];
  auto [end, error] = std::to_chars(field, field + sizeof field, percent);
  (void)error;
  std::string_view digits(field, static_cast<std::size_t>(end - field));
  // Right-aligned in its field; a longer number runs on to the right.
  const std::size_t blanks = kBlanks.size() - std::min(kBlanks.size(), digits.size());
  // For 7, two blanks come first and the digit lands in the third column; 100 gets none. The inner
  // min keeps the unsigned subtraction from wrapping for longer numbers.
  put_cells(number.position, number.attribute, kBlanks.substr(0, blanks));
  put_cells(
      console::Position(number.position.column + static_cast<int>(blanks), number.position.row),
      number.attribute, digits);
  // Rounds down, so the bar is full only from 100 percent on; beyond that the number grows but the
  // bar does not.
  std::uint64_t length = std::min<std::uint64_t>(percent * kBar.size() / 100, kBar.size());
  put_cells(bar.position, bar.attribute, kBar.substr(0, length));
  pc_.text_memory().changed();
}

void Screen::park_cursor() {
  draw_counters();
  pc_.console().set_attribute(kGrey);
  pc_.console().move_cursor(kParkedCursor);
}

// Blocks through fourteen delays, so the counters are drawn first to be current while it sounds.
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

// Returns normally if no exit is requested; otherwise it draws waiting counters, restores the
// cursor and passes the same exception on.
void Screen::end_for_signal() {
  try {
    pc_.check_signals();
  } catch (const platform::ExitRequest&) {
    park_cursor();
    set_cursor_visible(true);
    throw;
  }
}

}  // namespace quipset::converter
