// The emulated 80x25 text memory of a PC: 4000 bytes, a character byte
// (code page 437) then an attribute byte per cell, 160 bytes a row, laid out
// as the colour (B800) and monochrome (B000) segments are. One memory serves
// both segment addresses; the equipment byte only decides how it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/position.h"

namespace quipset::console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kRowBytes = kColumns * 2;
inline constexpr int kScreenBytes = kRows * kRowBytes;
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonochromeSegment = 0xB000;

using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

// Where a cell's character byte is; its attribute byte follows.
constexpr int offset_of(Cell cell) { return cell.row * kRowBytes + cell.column * 2; }

// Told of every change, so a presenter can draw (or schedule a frame).
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void screen_changed() = 0;
};

class TextMemory {
 public:
  // Byte access at an offset into the segment. Offsets at or past 4000
  // address memory no cell shows: writes there are dropped, reads give 0.
  std::uint8_t read_byte(std::uint32_t offset) const;
  void write_byte(std::uint32_t offset, std::uint8_t value);

  // Cell access; cells off the screen are ignored (and read as 0).
  std::uint8_t character(Cell cell) const;
  std::uint8_t attribute(Cell cell) const;
  void set_cell(Cell cell, std::uint8_t character, std::uint8_t attribute);

  // The whole 4000-byte screen image at offset 0.
  void copy_image(std::span<const std::uint8_t, kScreenBytes> image);
  const ScreenImage& image() const { return bytes_; }

  // For writers that change many cells at once (the console): write
  // through cells(), then call changed() once.
  std::uint8_t* cells() { return bytes_.data(); }
  void changed() {
    ++generation_;
    notify();
  }

  // Counts changes of the cells, so a reader can tell whether anything was
  // written since it last looked.
  std::uint64_t generation() const { return generation_; }

  // Tells the observer of a change that is not in the cells (the cursor).
  void notify() {
    if (observer_) observer_->screen_changed();
  }
  void set_observer(ScreenObserver* observer) { observer_ = observer; }

 private:
  ScreenImage bytes_{};
  std::uint64_t generation_ = 0;
  ScreenObserver* observer_ = nullptr;
};

// The colour adapter's status register (port 0x3DA). Bit 0 is set while the
// adapter retraces; here it toggles on every read, so a writer that waits
// for the start of a retrace never waits more than two reads.
class AdapterStatus {
 public:
  std::uint8_t read() {
    retracing_ = !retracing_;
    return retracing_ ? 0x01 : 0x00;
  }

 private:
  bool retracing_ = false;
};

}  // namespace quipset::console
