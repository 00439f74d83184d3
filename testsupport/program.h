// The real programs started from a test: in a session of their own, with
// or without a terminal, under a file-size limit or as an unprivileged
// user, their output gathered through pipes and a watchdog that ends a run
// that hangs.
#pragma once

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quipset::testsupport {

// The user an unprivileged run takes when the tests run as root.
inline constexpr uid_t kNobody = 65534;

// A program of the build: quillex, dawnlit, quipset.
std::filesystem::path program_path(std::string_view name);
inline std::filesystem::path quillex() { return program_path("quillex"); }
inline std::filesystem::path dawnlit() { return program_path("dawnlit"); }

// The source tree: QUIPSET_SOURCE_DIR, as CTest sets it, or else the tree
// these helpers were built from.
std::filesystem::path source_path();

// Takes the unprivileged user's identity, when there is one to take.
bool become_unprivileged();

// Runs `probe` in a child process as the unprivileged user; its result.
bool unprivileged(const std::function<bool()>& probe);

// Whether the unprivileged user is really refused a new file in `directory`
// (root would not be, whatever the permission bits say).
bool creating_is_denied(const std::filesystem::path& directory);

struct Launch {
  std::vector<std::string> args{};  // the program's path first
  std::filesystem::path directory{};
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of ours
  // Set: a new pseudo-terminal of this size is the controlling terminal.
  // Unset: the program has no controlling terminal at all.
  std::optional<winsize> terminal{};
  bool output_to_terminal = false;  // standard output and error on the terminal, not pipes
  bool output_unread = false;       // standard output a pipe whose reader is gone
  bool input_pipe = false;          // standard input a pipe the test holds, not /dev/null
  std::string output_path{};        // set: standard output opened on this file (/dev/full)
  bool output_closed = false;       // standard output not open at all
  std::optional<rlim_t> file_size_limit{};
  std::optional<rlim_t> address_space_limit{};  // as `prlimit --as` sets it
  bool as_unprivileged_user = false;
  // The process stops itself just before it becomes the program, and the
  // constructor returns once it is stopped there: a tracer that then takes
  // it (act_at_system_call) follows the program from its first
  // instruction, however late the test gets to it on a busy machine.
  bool held = false;
};

struct Finished {
  int code = -1;  // the exit code, or 128 + the signal that killed it
  bool signalled = false;
  bool hung = false;  // the watchdog had to end it
  std::string out;
  std::string err;
  std::string terminal;  // everything the program sent to its terminal
};

// A started program. Standard input is /dev/null unless it is the terminal
// or a pipe.
class RunningProgram {
 public:
  explicit RunningProgram(const Launch& launch);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the program has installed its own handler for `signal`.
  bool catches(int signal) const;

  // Gathers output until `done` holds for what the terminal has shown so
  // far, or `limit` has passed. Returns whether it held.
  bool wait_for_terminal(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds limit);

  // Gathers output until the terminal is in the modes of a key wait (no
  // signal from a key, so Ctrl-C is a key), or `limit` has passed. Keys
  // typed before a wait are dropped; typed after this, they answer it.
  bool wait_for_key_wait(std::chrono::milliseconds limit);

  // Sends bytes as if typed on the terminal.
  void type(std::string_view keys);

  // Closes the terminal's other side, as when a terminal window is closed
  // or a modem line drops: the program's terminal is hung up.
  void hang_up();

  // The end of the input pipe: the program reads the end of its input.
  void close_input();

  // Waits for the program to end, gathering its output; after `limit` it is
  // killed and counted as hung. The input pipe is closed first.
  Finished finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  // Reads whatever is ready within `timeout_ms`; false once nothing is left
  // to read from.
  bool pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int master_ = -1;
  int input_ = -1;
  std::string slave_name_;
  bool reaped_ = false;
  int early_status_ = 0;  // how it ended, when it ended before it could be held
  std::string out_text_;
  std::string err_text_;
  std::string terminal_;
};

// Runs a program to its end.
Finished run(const Launch& launch, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The Quipset file the real quillex makes of `source`; throws
// std::runtime_error, with quillex's message, when it makes none.
std::string converted_by_quillex(std::string_view source);

}  // namespace quipset::testsupport
