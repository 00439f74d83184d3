// Everything the converter shows, on the PC's 80x25 text screen: the two
// screen images, the fields and counters written into them, the progress
// bars, the alarm and the cursor. Where each goes is the layout's
// (screen_layout.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pc.h"
#include "console/position.h"
#include "converter/screen_layout.h"
#include "platform/signals.h"

namespace quipset::converter {

enum class ScreenKind { kAbout = 1, kWorking = 2 };
enum class Panel { kSource = 1, kDestination = 2 };

class Screen {
 public:
  explicit Screen(console::Pc& pc) : pc_(pc), cells_(pc.text_memory().cells()) {}

  // Reads the equipment byte: bits 4-5 both set mean a monochrome adapter,
  // which decides the shape of the visible cursor.
  void detect_display();
  bool monochrome() const { return monochrome_; }

  void set_cursor_visible(bool visible);

  // Copies the screen image, then writes the title (and on the about
  // screen the credit texts) into it.
  void show_screen(ScreenKind kind);

  // Text from the field's first cell in its attribute, through the console;
  // cut to 255 bytes, no wrapping occurs at the positions used.
  void write_at(Field field, std::string_view text);
  // A file name into its field: its characters as their code page 437
  // glyphs (append_utf8_to_cp437), cut at the field's width, every byte a
  // glyph (a CR, LF or BEL in a name is shown, never acted on). The cursor
  // stays.
  void write_name_at(Field field, std::string_view name);
  // A number in decimal over the leading dots of its field.
  void write_number_at(Field field, std::int64_t value);

  // The counters are shown after every line read and every record written.
  // They reach the cells in batches, every kCounterUpdatesPerDraw-th update,
  // and whenever anything else is drawn: a frame during the run may show
  // them a few lines behind, but every message, the end of a run and the
  // screen dump show exactly the last values given. Values still to be
  // drawn cost a store each (defined below).
  void show_source_counters(std::int64_t bytes_read, std::int64_t lines_read,
                            std::int64_t taglines_read);
  void show_destination_counters(std::int64_t bytes_saved, std::int64_t taglines_saved);
  // Draws the counter values not drawn yet.
  void draw_counters();

  // The percentage of `current` in `total` (never 0), right-aligned in
  // three columns, and the bar grown to match, capped at its 19 cells.
  void show_progress(Panel panel, std::uint64_t total, std::uint64_t current);

  void park_cursor();
  void alarm();

  // Throws ExitRequest{128 + signal} when a termination signal is pending,
  // after leaving the cursor parked and visible.
  void check_signals() {
    if (platform::pending_termination_signal() != 0) end_for_signal();
  }

  console::Pc& pc() { return pc_; }

 private:
  // The counters and the progress go straight into the cells, not through
  // the console's cursor (a move and a write, each told to the terminal,
  // per field); a whole update is told to the terminal once.
  struct CounterField {
    Field field;
    std::int64_t shown = -1;  // the value the field shows; -1: none yet
    std::int64_t given = -1;  // the value last given, to be drawn
  };
  static constexpr int cell_offset(console::Position position) {
    return console::offset_of(console::cell_of(position));
  }
  // Puts `text` (within the row) at `position`, every byte a glyph.
  void put_cells(console::Position position, std::uint8_t attribute, std::string_view text);
  // Puts the value given in its field unless it shows it already; true if
  // it wrote.
  bool put_counter(CounterField& field);
  // Counts an update of the counters, drawing them at the end of a batch.
  void counters_given();
  void rewrite_progress(Panel panel, std::uint64_t total, std::uint64_t current);
  void end_for_signal();

  console::Pc& pc_;
  std::uint8_t* const cells_;  // the text memory's
  bool monochrome_ = false;
  // The percentage each panel shows and the values of `current` that show
  // it, [from, below), so an unchanged one costs no division.
  struct ShownPercent {
    std::uint64_t total = 0;
    std::uint64_t from = 0;
    std::uint64_t below = 0;  // none shown while from == below
  };
  ShownPercent shown_percent_[2];
  CounterField bytes_read_{Field::kBytesRead};
  CounterField lines_read_{Field::kLinesRead};
  CounterField taglines_read_{Field::kTaglinesRead};
  CounterField bytes_saved_{Field::kBytesSaved};
  CounterField taglines_saved_{Field::kTaglinesSaved};
  // The text memory and the terminal are told of the counters once a batch,
  // not once a line: a line costs a few nanoseconds, drawing it all again.
  static constexpr int kCounterUpdatesPerDraw = 64;
  bool counters_pending_ = false;
  int updates_before_draw_ = kCounterUpdatesPerDraw;
};

inline void Screen::show_source_counters(std::int64_t bytes_read, std::int64_t lines_read,
                                         std::int64_t taglines_read) {
  bytes_read_.given = bytes_read;
  lines_read_.given = lines_read;
  taglines_read_.given = taglines_read;
  counters_given();
}

inline void Screen::show_destination_counters(std::int64_t bytes_saved,
                                              std::int64_t taglines_saved) {
  bytes_saved_.given = bytes_saved;
  taglines_saved_.given = taglines_saved;
  counters_given();
}

inline void Screen::counters_given() {
  counters_pending_ = true;
  if (--updates_before_draw_ == 0) draw_counters();
}

inline void Screen::show_progress(Panel panel, std::uint64_t total, std::uint64_t current) {
  const ShownPercent& shown = shown_percent_[panel == Panel::kSource ? 0 : 1];
  if (total == shown.total && current >= shown.from && current < shown.below) return;
  rewrite_progress(panel, total, current);
}

}  // namespace quipset::converter
