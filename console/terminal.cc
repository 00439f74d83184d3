#include "console/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "console/terminal_rescue.h"
#include "platform/signals.h"

namespace quipset::console {
namespace {

// Gives the screen back as a terminal's user expects it: default
// rendition, autowrap on, the user's cursor shape, the cursor shown.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";
constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
constexpr std::string_view kLeaveScreenAndAlternate = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

WindowSize window_size(int fd) {
  winsize size{};
  // A terminal that does not say its size (0x0 is what a pseudo-terminal
  // nobody sized reports) is taken to be the PC's.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  return {kRows, kColumns};
}

std::chrono::nanoseconds real_monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

timespec to_timespec(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

// Blocks the signals a wait must not miss for as long as it lives; the wait
// lets them in through `outside`.
class SignalGate {
 public:
  SignalGate() {
    const sigset_t block = wait_interrupting_signals();
    pthread_sigmask(SIG_BLOCK, &block, &outside);
  }
  ~SignalGate() { pthread_sigmask(SIG_SETMASK, &outside, nullptr); }
  SignalGate(const SignalGate&) = delete;
  SignalGate& operator=(const SignalGate&) = delete;

  sigset_t outside;
};

// A terminal whose reads end has hung up, and the kernel's SIGHUP follows
// the end its reads see, a moment later: waits for it a bounded time, so
// the run ends as the hang-up ends it (nothing saved) rather than as a key
// would end the wait.
bool hung_up(const SignalGate& gate) {
  constexpr std::chrono::milliseconds kSignalGrace{500};
  const std::chrono::nanoseconds until = real_monotonic() + kSignalGrace;
  while (platform::pending_termination_signal() == 0) {
    const std::chrono::nanoseconds left = until - real_monotonic();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    const timespec timeout =
        to_timespec(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds{10}));
    ppoll(nullptr, 0, &timeout, &gate.outside);
  }
  return true;
}

}  // namespace

ColourMode TerminalColours::mode() const {
  if (!colour) return ColourMode::kMonochrome;
  return true_colour ? ColourMode::kTrueColour : ColourMode::kPalette16;
}

TerminalColours terminal_colours(const char* term, const char* colorterm, const char* no_color) {
  TerminalColours colours;
  const std::string_view name = term ? term : "";
  colours.colour = !(no_color && *no_color) && !name.empty() && name != "dumb" &&
                   !ends_with(name, "-m") && !ends_with(name, "-mono");
  const std::string_view depth = colorterm ? colorterm : "";
  colours.true_colour = depth == "truecolor" || depth == "24bit";
  return colours;
}

TerminalColours terminal_colours_from_environment() {
  return terminal_colours(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
}

Terminal::Terminal(int fd, const termios& saved, ScreenUse use, Clock& clock,
                   TerminalColours colours)
    : fd_(fd),
      saved_(saved),
      running_(saved),
      waiting_(saved),
      use_(use),
      clock_(clock),
      colours_(colours),
      presenter_(colours.mode()) {
  running_.c_lflag &= ~(ECHO | ICANON);
  running_.c_cc[VMIN] = 1;
  running_.c_cc[VTIME] = 0;
  waiting_ = running_;
  waiting_.c_lflag &= ~(ISIG | IEXTEN);
  waiting_.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);

  // Nothing from here on allocates: once the terminal is taken over, a
  // constructor that threw would leave it so.
  const bool alternate = use_ == ScreenUse::kAlternateScreen;
  arm_terminal_rescue(fd_, saved_, running_, waiting_, leave_text(),
                      alternate ? kEnterAlternate : std::string_view());
  tcsetattr(fd_, TCSANOW, &running_);

  window_ = window_size(fd_);
  if (alternate) {
    write_all(fd_, kEnterAlternate.data(), kEnterAlternate.size());
  } else {
    // Earlier output is scrolled up out of the way, not erased: from the
    // bottom row, a line feed for every row of the window.
    char bottom[32];
    const int length = std::snprintf(bottom, sizeof bottom, "\x1b[%d;1H", window_.rows);
    write_all(fd_, bottom, static_cast<std::size_t>(length));
    static constexpr char kLineFeeds[] = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
    for (int left = window_.rows; left > 0; left -= 16) {
      write_all(fd_, kLineFeeds, static_cast<std::size_t>(std::min(left, 16)));
    }
  }
}

std::string_view Terminal::leave_text() const {
  return use_ == ScreenUse::kAlternateScreen ? kLeaveScreenAndAlternate : kLeaveScreen;
}

Terminal::~Terminal() { close(); }

void Terminal::screen_changed(const TextMemory& memory, const Console& console) {
  if (--changes_before_clock_read_ > 0) return;
  const std::chrono::nanoseconds now = clock_.monotonic();
  if (last_frame_ && now - *last_frame_ < kFrameInterval) {
    changes_between_clock_reads_ =
        std::min(changes_between_clock_reads_ * 2, kMostChangesBetweenClockReads);
    changes_before_clock_read_ = changes_between_clock_reads_;
    return;
  }
  draw(memory.image(), console.cursor(), now);
}

void Terminal::present(const TextMemory& memory, const Console& console) {
  draw(memory.image(), console.cursor(), clock_.monotonic());
}

void Terminal::draw(const ScreenImage& image, const CursorState& cursor,
                    std::chrono::nanoseconds now) {
  if (!open_) return;
  changes_between_clock_reads_ = 1;
  changes_before_clock_read_ = 1;
  if (take_repaint_request()) {
    window_ = window_size(fd_);
    presenter_.invalidate();
  }
  last_image_ = image;
  last_cursor_ = cursor;
  std::string frame = presenter_.frame(image, cursor, window_);
  frame.append(static_cast<std::size_t>(bells_), '\a');
  bells_ = 0;
  if (frame.empty()) return;
  write_all(fd_, frame.data(), frame.size());
  last_frame_ = now;
}

void Terminal::repaint_if_disturbed() {
  if (last_image_) {
    draw(*last_image_, last_cursor_, clock_.monotonic());
  } else {
    take_repaint_request();
  }
}

void Terminal::sleep(std::chrono::milliseconds duration) {
  if (!open_) return;
  const std::chrono::nanoseconds deadline = real_monotonic() + duration;
  SignalGate gate;
  while (platform::pending_termination_signal() == 0) {
    repaint_if_disturbed();
    const std::chrono::nanoseconds left = deadline - real_monotonic();
    if (left <= std::chrono::nanoseconds::zero()) return;
    const timespec timeout = to_timespec(left);
    ppoll(nullptr, 0, &timeout, &gate.outside);
  }
}

void Terminal::discard_type_ahead() {
  if (open_) tcflush(fd_, TCIFLUSH);
}

KeyWait Terminal::read_key(std::optional<std::chrono::milliseconds> limit) {
  if (!open_) return KeyWait::kEndOfInput;
  // Every key is a key while waiting: Ctrl-C included, as the DOS service
  // had it. Outside the wait it raises SIGINT, which ends a long run.
  struct Waiting {
    explicit Waiting(Terminal& t) : terminal(t) {
      set_rescue_waiting(true);
      tcsetattr(terminal.fd_, TCSANOW, &terminal.waiting_);
    }
    ~Waiting() {
      tcsetattr(terminal.fd_, TCSANOW, &terminal.running_);
      set_rescue_waiting(false);
    }
    Terminal& terminal;
  } waiting(*this);
  const std::chrono::nanoseconds deadline =
      real_monotonic() + limit.value_or(std::chrono::milliseconds::zero());
  SignalGate gate;
  // While a sequence is partial: when, on the terminal's clock, it is cut
  // short unless more comes. Each read starts the timeout again.
  bool timing_escape = false;
  std::chrono::nanoseconds escape_deadline{};
  for (;;) {
    if (platform::pending_termination_signal() != 0) return KeyWait::kSignal;
    repaint_if_disturbed();
    if (std::optional<Key> key = decoder_.next()) {
      last_key_ = std::move(*key);
      return KeyWait::kKey;
    }
    std::optional<std::chrono::nanoseconds> wake;  // how long the poll may sleep
    if (decoder_.partial()) {
      if (!timing_escape) escape_deadline = clock_.monotonic() + kEscapeTimeout;
      timing_escape = true;
      wake = std::max(escape_deadline - clock_.monotonic(), std::chrono::nanoseconds{});
    }
    // The wait's limit ends it as a key would; the poll wakes for it.
    if (limit) {
      const std::chrono::nanoseconds left = deadline - real_monotonic();
      if (left <= std::chrono::nanoseconds::zero()) return KeyWait::kTimeUp;
      wake = wake ? std::min(*wake, left) : left;
    }
    const timespec timeout = to_timespec(wake.value_or(std::chrono::nanoseconds{}));
    pollfd input{fd_, POLLIN, 0};
    const int ready = ppoll(&input, 1, wake ? &timeout : nullptr, &gate.outside);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return KeyWait::kEndOfInput;
    }
    if (ready == 0) {
      if (timing_escape && clock_.monotonic() < escape_deadline) continue;
      // Nothing more came: a lone ESC, or a sequence cut short.
      timing_escape = false;
      if (std::optional<Key> key = decoder_.expire()) {
        last_key_ = std::move(*key);
        return KeyWait::kKey;
      }
      continue;
    }
    char bytes[256];
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got > 0) {
      timing_escape = false;
      decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      return hung_up(gate) ? KeyWait::kSignal : KeyWait::kEndOfInput;
    }
  }
}

namespace {

// Where the shell's prompt goes on once a program leaves its screen on the
// terminal: column 1 of the row below the program's cursor, as DOS gave its
// prompt the line below the parked cursor, so the prompt never lands on what
// was drawn; when that row is outside the window (or the cursor itself is,
// on a short window), a new line below the last row drawn. Written into
// `text` without allocating (memory may have run out); returns its length.
std::size_t prompt_position(const CursorState& cursor, WindowSize window,
                            std::span<char, 32> text) {
  const int drawn_rows = std::min(kRows, window.rows);
  const bool inside = cursor.row >= 1 && cursor.row <= drawn_rows && cursor.column >= 1 &&
                      cursor.column <= std::min(kColumns, window.columns);
  const int below = inside ? cursor.row + 1 : drawn_rows + 1;
  const int length = below <= window.rows
                         ? std::snprintf(text.data(), text.size(), "\x1b[%d;1H", below)
                         : std::snprintf(text.data(), text.size(), "\x1b[%d;1H\n", window.rows);
  return static_cast<std::size_t>(length);
}

}  // namespace

void Terminal::close() {
  if (!open_) return;
  open_ = false;
  const std::string_view leave = leave_text();
  write_all(fd_, leave.data(), leave.size());
  if (use_ == ScreenUse::kNormalScreen && last_image_) {
    std::array<char, 32> position;
    write_all(fd_, position.data(), prompt_position(last_cursor_, window_, position));
  }
  tcsetattr(fd_, TCSANOW, &saved_);
  // Keys pressed and not read must not reach the shell.
  tcflush(fd_, TCIFLUSH);
  disarm_terminal_rescue();
  ::close(fd_);
}

std::unique_ptr<Terminal> attach_terminal(int fd, ScreenUse use, Clock& clock,
                                          TerminalColours colours) {
  termios saved{};
  if (fd < 0) return nullptr;
  if (tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<Terminal>(fd, saved, use, clock, colours);
}

std::unique_ptr<Terminal> open_controlling_terminal(ScreenUse use, Clock& clock) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return attach_terminal(fd, use, clock, terminal_colours_from_environment());
}

// A session has one controlling terminal, and only it answers with the
// session's id.
bool is_controlling_terminal(int fd) {
  if (!::isatty(fd)) return false;
  const pid_t session = ::tcgetsid(fd);
  return session >= 0 && session == ::getsid(0);
}

}  // namespace quipset::console
