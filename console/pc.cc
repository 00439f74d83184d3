#include "console/pc.h"

#include <new>
#include <span>

#include "console/headless_link.h"
#include "platform/exit_request.h"
#include "platform/files.h"
#include "platform/replacement_file.h"
#include "platform/signals.h"

namespace quipset::console {

Pc::Pc(std::unique_ptr<TerminalLink> link, Clock& clock, std::optional<std::string> dump_path)
    : link_(std::move(link)), clock_(clock), dump_path_(std::move(dump_path)), console_(memory_) {
  memory_.set_observer(this);
}

Pc::~Pc() {
  try {
    close();
  } catch (...) {
    // Nothing may escape a destructor; the terminal link restores itself.
  }
}

std::uint8_t Pc::equipment_byte() const { return link_->has_colour() ? 0x20 : 0x30; }

std::uint32_t Pc::tick_count() { return tick_count_at(clock_.local_time()); }

void Pc::tone(unsigned /*hertz*/) { link_->bell(); }

void Pc::tone_off() {}

void Pc::delay(unsigned milliseconds) {
  present();
  link_->sleep(std::chrono::milliseconds(milliseconds));
  check_signals();
}

bool Pc::read_key(std::optional<std::chrono::milliseconds> limit) {
  if (!closed_) link_->discard_type_ahead();
  present();
  KeyWait wait = link_->read_key(limit);
  check_signals();  // a wait ended by a signal throws here
  return wait == KeyWait::kKey;
}

void Pc::check_signals() {
  if (int number = platform::pending_termination_signal())
    throw platform::ExitRequest{128 + number};
}

void Pc::present() {
  if (!closed_) link_->present(memory_, console_);
}

void Pc::screen_changed() {
  if (closed_) return;
  if (console_.bells() != bells_seen_) {
    for (; bells_seen_ < console_.bells(); ++bells_seen_) link_->bell();
  }
  link_->screen_changed(memory_, console_);
}

const ScreenImage& Pc::last_seen_screen() const {
  if (const ScreenImage* before = console_.image_before_clear()) return *before;
  return memory_.image();
}

void Pc::close() {
  if (closed_) return;
  // Marked first: whatever happens below happens once, even if it throws.
  closed_ = true;
  try {
    link_->present(memory_, console_);
  } catch (const std::bad_alloc&) {
    // No memory for the last frame: the terminal is given back all the same.
  }
  if (dump_path_ && !dump_path_->empty()) {
    try {
      write_dump(*dump_path_);
    } catch (const std::bad_alloc&) {
      // No memory for the names it is written under: no dump.
    }
  }
  link_->close();
}

void Pc::write_dump(const std::string& path) const {
  // Written apart and put in place whole, as every file the programs write:
  // a full disk or a file-size limit leaves the dump there was, never part
  // of one. Only ever a regular file: a device or a FIFO under the name
  // (/dev/null) is left as it is, not replaced. The dump is a convenience,
  // so a failure to write it is not reported.
  platform::FileSystem& files = platform::posix_file_system();
  if (const platform::Result<platform::FileInfo> old = files.info(path);
      old.ok() && !old.value.regular) {
    return;
  }
  platform::ReplacementFile out(files, path);
  const ScreenImage& image = last_seen_screen();
  if (out.open() == 0 && out.write(std::span<const std::uint8_t>(image)) == 0) {
    out.commit(platform::Durability::kOldOrNew);
  }
}

std::unique_ptr<Pc> open_headless_pc(Clock& clock, int input_fd,
                                     std::optional<std::string> dump_path) {
  return std::make_unique<Pc>(std::make_unique<HeadlessLink>(input_fd), clock,
                              std::move(dump_path));
}

}  // namespace quipset::console
