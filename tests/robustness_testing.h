// Helpers for the robustness tests of both programs: scratch directories,
// whole files, sources of any size, and the real programs started in a
// session of their own, with or without a terminal, under a file-size limit
// or as an unprivileged user, their output gathered through pipes and a
// watchdog that ends a run that hangs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/replacement_file.h"

extern char** environ;

namespace quipset::robustness {

// The user an unprivileged run takes when the tests run as root.
inline constexpr uid_t kNobody = 65534;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quipset-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Reachable by the unprivileged user, writable by the owner only.
    ::chmod(path_.c_str(), 0755);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The file's bytes; nothing when it cannot be read.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a directory, sorted and joined by blanks.
inline std::string listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

// True while process `pid` holds open a new file it writes in `directory`:
// one under a temporary name, or one with no name yet (shown by /proc as
// "#inode (deleted)").
inline bool writes_new_file(pid_t pid, const std::filesystem::path& directory) {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::canonical(directory, error);
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path file = std::filesystem::read_symlink(entry.path(), error);
    if (error || file.parent_path() != where) continue;
    const std::string name = file.filename().string();
    if (console::is_temporary_name(name) || name.starts_with("#")) return true;
  }
  return false;
}

// A source of `taglines` taglines of `lines` lines of 70 bytes each, with
// CR LF line ends.
inline std::string tagline_source(int taglines, int lines) {
  const std::string line = std::string(70, 'x') + "\r\n";
  std::string tagline = "-----\r\n";
  for (int i = 0; i < lines; ++i) tagline += line;
  std::string source = "Joe\r\n";
  source.reserve(source.size() + tagline.size() * static_cast<std::size_t>(taglines));
  for (int i = 0; i < taglines; ++i) source += tagline;
  return source;
}

inline std::filesystem::path program_path(std::string_view name) {
  if (const char* dir = std::getenv("QUIPSET_BINARY_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / name;
  }
  // The test binary lives in tests/ of the build tree, the programs at its top.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / name;
}
inline std::filesystem::path quillex() { return program_path("quillex"); }
inline std::filesystem::path dawnlit() { return program_path("dawnlit"); }

// Takes the unprivileged user's identity, when there is one to take.
inline bool become_unprivileged() {
  if (::geteuid() != 0) return true;  // already without the superuser's powers
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `probe` in a child process as the unprivileged user; its result.
inline bool unprivileged(const std::function<bool()>& probe) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(become_unprivileged() && probe() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the unprivileged user is really refused a new file in `directory`
// (root would not be, whatever the permission bits say).
inline bool creating_is_denied(const std::filesystem::path& directory) {
  const std::string probe = (directory / ".probe").string();
  return unprivileged([&] {
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return false;
    }
    return errno == EACCES;
  });
}

struct Launch {
  std::vector<std::string> args{};  // the program's path first
  std::filesystem::path directory{};
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of ours
  // Set: a new pseudo-terminal of this size is the controlling terminal.
  // Unset: the program has no controlling terminal at all.
  std::optional<winsize> terminal{};
  bool output_to_terminal = false;  // standard output and error on the terminal, not pipes
  bool output_unread = false;       // standard output a pipe whose reader is gone
  std::optional<rlim_t> file_size_limit{};
  bool as_unprivileged_user = false;
};

struct Finished {
  int code = -1;  // the exit code, or 128 + the signal that killed it
  bool signalled = false;
  bool hung = false;  // the watchdog had to end it
  std::string out;
  std::string err;
  std::string terminal;  // everything the program sent to its terminal
};

// A started program. Standard input is /dev/null unless it is the terminal.
class RunningProgram {
 public:
  explicit RunningProgram(const Launch& launch) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::string slave_name;
    if (launch.terminal) {
      master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
      }
      slave_name = ::ptsname(master_);
      ::ioctl(master_, TIOCSWINSZ, &*launch.terminal);
    }
    std::vector<std::string> environment = environment_for(launch);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();  // no controlling terminal but the one opened below
      int in = -1;
      if (launch.terminal) {
        in = ::open(slave_name.c_str(), O_RDWR);
        ::ioctl(in, TIOCSCTTY, 0);
      } else {
        in = ::open("/dev/null", O_RDONLY);
      }
      ::dup2(in, 0);
      ::dup2(launch.output_to_terminal ? in : out[1], 1);
      if (launch.output_unread) {
        int unread[2];
        if (::pipe(unread) != 0) ::_exit(121);
        ::close(unread[0]);
        ::dup2(unread[1], 1);
        ::close(unread[1]);
      }
      ::dup2(launch.output_to_terminal ? in : err[1], 2);
      if (in > 2) ::close(in);
      // Signals the test runner ignores or blocks must not stay so.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
      if (launch.file_size_limit) {
        rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
      }
      if (launch.as_unprivileged_user && !become_unprivileged()) ::_exit(124);
      if (::chdir(launch.directory.c_str()) != 0) ::_exit(123);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(122);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~RunningProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, master_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Gathers output until `done` holds for what the terminal has shown so
  // far, or `limit` has passed. Returns whether it held.
  bool wait_for_terminal(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(terminal_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !pump(std::min<int>(static_cast<int>(left.count()), 50))) {
        return done(terminal_);
      }
    }
    return true;
  }

  // Sends bytes as if typed on the terminal.
  void type(std::string_view keys) {
    if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0) {
      throw std::runtime_error("cannot type on the terminal");
    }
  }

  // Closes the terminal's other side, as when a terminal window is closed
  // or a modem line drops: the program's terminal is hung up.
  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Waits for the program to end, gathering its output; after `limit` it is
  // killed and counted as hung.
  Finished finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        finished.hung = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      pump(20);
    }
    reaped_ = true;
    while (pump(0)) {
    }
    finished.signalled = WIFSIGNALED(status);
    finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished.out = std::move(out_text_);
    finished.err = std::move(err_text_);
    finished.terminal = std::move(terminal_);
    return finished;
  }

 private:
  static std::vector<std::string> environment_for(const Launch& launch) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text = *entry;
      // The tests decide how the programs see their terminal and screen.
      if (text.starts_with("QUIPSET_TERMINAL=") || text.starts_with("QUIPSET_SCREEN_DUMP=")) {
        continue;
      }
      bool replaced = false;
      for (const auto& [name, value] : launch.environment) {
        replaced = replaced || text.starts_with(name + "=");
      }
      if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [name, value] : launch.environment) environment.push_back(name + "=" + value);
    return environment;
  }

  // Reads whatever is ready within `timeout_ms`; false once nothing is left
  // to read from.
  bool pump(int timeout_ms) {
    std::vector<pollfd> ready;
    for (int fd : {out_, err_, master_}) {
      if (fd >= 0) ready.push_back({fd, POLLIN, 0});
    }
    if (ready.empty()) {
      if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
      return false;
    }
    int count = ::poll(ready.data(), ready.size(), timeout_ms);
    if (count <= 0) return count == 0 && timeout_ms > 0;
    for (const pollfd& entry : ready) {
      if (entry.revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(entry.fd, buffer, sizeof buffer);
      std::string& text = entry.fd == out_ ? out_text_ : entry.fd == err_ ? err_text_ : terminal_;
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The end of a pipe, or a terminal nobody holds any more.
        int& fd = entry.fd == out_ ? out_ : entry.fd == err_ ? err_ : master_;
        ::close(fd);
        fd = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string out_text_;
  std::string err_text_;
  std::string terminal_;
};

// Runs a program to its end.
inline Finished run(const Launch& launch,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return RunningProgram(launch).finish(limit);
}

}  // namespace quipset::robustness
