/*
 * Starts a program in a child process with the streams, terminal, identity and limits a Launch
 * asks for, and collects what it writes. The constructor builds the argument and environment
 * arrays before fork(); the child then sets itself up and calls execve(). From there pump() is the
 * one reader of the output: the wait functions and finish() call it again and again, so the
 * program is not left blocked on a full pipe while a test waits. finish() moves the gathered text
 * out, so it is called once, last.
 */
#include "testsupport/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

extern char** environ;

namespace quipset::testsupport {
namespace {

std::vector<std::string> environment_for(const Launch& launch) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // The tests decide how the programs see their terminal and screen.
    if (text.starts_with("QUIPSET_TERMINAL=") || text.starts_with("QUIPSET_SCREEN_DUMP=")) {
      continue;
    }
    bool replaced = false;
    for (const auto& [name, value] : launch.environment) {
      // The "=" belongs to the comparison: replacing "HOME" must not drop "HOMEDIR=x".
      replaced = replaced || text.starts_with(name + "=");
    }
    if (!replaced) environment.emplace_back(text);
  }
  // Added after the filter, so a launch can still set the two variables dropped above.
  for (const auto& [name, value] : launch.environment) environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace

std::filesystem::path source_path() {
  if (const char* dir = std::getenv("QUIPSET_SOURCE_DIR"); dir && *dir) return dir;
  // Two steps up from this source: /src/testsupport/program.cc gives /src.
  return std::filesystem::path(__FILE__).parent_path().parent_path();
}

std::filesystem::path program_path(std::string_view name) {
  if (const char* dir = std::getenv("QUIPSET_BINARY_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / name;
  }
  // The test binary lives in a folder of the build tree, the programs at its top.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / name;
}

bool become_unprivileged() {
  if (::geteuid() != 0) return true;  // already without the superuser's powers
  // The order matters: once the user id is given up, the process may no longer change its groups.
  // Setting the real, effective and saved ids together leaves no way back to root.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

bool unprivileged(const std::function<bool()>& probe) {
  pid_t child = ::fork();
  // The identity is changed in a child because it cannot be taken back. _exit() keeps the child
  // from running the test process's exit handlers or flushing its copied buffers.
  if (child == 0) ::_exit(become_unprivileged() && probe() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool creating_is_denied(const std::filesystem::path& directory) {
  const std::string probe = (directory / ".probe").string();
  return unprivileged([&] {
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return false;
    }
    // Only EACCES counts as a refusal; a missing directory or an existing .probe gives false.
    return errno == EACCES;
  });
}

RunningProgram::RunningProgram(const Launch& launch) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the program, which gets just the copies dup2()
  // makes, as those do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int input[2] = {-1, -1};
  if (launch.input_pipe && ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (launch.terminal) {
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_name_ = ::ptsname(master_);
    ::ioctl(master_, TIOCSWINSZ, &*launch.terminal);
  }
  std::vector<std::string> environment = environment_for(launch);
  std::vector<char*> envp;
  // The pointers lead into the strings of `environment`, which must stay alive and unchanged until
  // the exec; the same goes for `args` below.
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
      in = ::open(slave_name_.c_str(), O_RDWR);
      ::ioctl(in, TIOCSCTTY, 0);
    } else if (launch.input_pipe) {
      in = ::dup(input[0]);
    } else {
      in = ::open("/dev/null", O_RDONLY);
    }
    ::dup2(in, 0);
    ::dup2(launch.output_to_terminal ? in : out[1], 1);
    // With the reading end closed, a write to standard output raises SIGPIPE or fails with EPIPE.
    if (launch.output_unread) {
      int unread[2];
      if (::pipe(unread) != 0) ::_exit(121);
      ::close(unread[0]);
      ::dup2(unread[1], 1);
      ::close(unread[1]);
    }
    if (!launch.output_path.empty()) {
      int file = ::open(launch.output_path.c_str(), O_WRONLY);
      // Each checked step has its own exit code, from 119 to 125, so the code in Finished tells
      // which one failed; 122 is the exec itself.
      if (file < 0) ::_exit(120);
      ::dup2(file, 1);
      ::close(file);
    }
    ::dup2(launch.output_to_terminal ? in : err[1], 2);
    // If `in` landed on 0, 1 or 2, closing it would close a standard stream.
    if (in > 2) ::close(in);
    // Signals the test runner ignores or blocks must not stay so.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across an exec, so each is reset; the calls for SIGKILL and
    // SIGSTOP fail without harm.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    if (launch.file_size_limit) {
      rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    // The identity changes after the output file is opened and before chdir(), so the unprivileged
    // user must be able to enter the directory.
    if (launch.as_unprivileged_user && !become_unprivileged()) ::_exit(124);
    if (::chdir(launch.directory.c_str()) != 0) ::_exit(123);
    if (launch.output_closed) ::close(1);
    // Set after the other steps, so only the stop and the exec are left to run under it.
    if (launch.address_space_limit) {
      rlimit limit{*launch.address_space_limit, *launch.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(119);
    }
    if (launch.held) ::raise(SIGSTOP);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(122);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (launch.input_pipe) {
    ::close(input[0]);
    input_ = input[1];
  }
  // The parent's writing ends are closed above; while it held them, pump() would never see these
  // pipes end.
  out_ = out[0];
  err_ = err[0];
  if (launch.held) {
    int status = 0;
    // WUNTRACED makes waitpid() return for a child that has stopped, not just for one that has
    // ended.
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) {
      // It failed on its way to the program; finish() reports how.
      reaped_ = true;
      early_status_ = status;
    }
  }
}

RunningProgram::~RunningProgram() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_, err_, master_, input_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool RunningProgram::catches(int signal) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      // The mask is hexadecimal, with signal n at bit n - 1: for SIGINT (2), a mask of 2 shifted
      // right by 1 gives 1, so it is caught.
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
  }
  return false;
}

bool RunningProgram::wait_for_terminal(const std::function<bool(const std::string&)>& done,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done(terminal_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Waits in slices of at most 50 ms: with 120 ms left, 50, 50 and 20. It gives up early when
    // pump() has nothing left to read from.
    if (left.count() <= 0 || !pump(std::min<int>(static_cast<int>(left.count()), 50))) {
      return done(terminal_);
    }
  }
  return true;
}

bool RunningProgram::wait_for_key_wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool waiting = false;
    // Opened afresh for each look and closed at once, since a terminal side held open here would
    // hide from the master that the program has let go of its own.
    const int terminal = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal >= 0) {
      termios modes{};
      waiting = ::tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ISIG) == 0;
      ::close(terminal);
    }
    if (waiting) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(5);
  }
}

void RunningProgram::type(std::string_view keys) {
  if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

void RunningProgram::hang_up() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void RunningProgram::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

Finished RunningProgram::finish(std::chrono::milliseconds limit) {
  Finished finished;
  close_input();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = early_status_;
  // Skipped when the constructor has already reaped the child; early_status_ then holds the
  // result.
  for (; !reaped_;) {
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
  // Collects what was still buffered when the program ended. It stops when nothing is ready, not
  // at the end of the pipes, which a surviving child of the program could hold open.
  while (pump(0)) {
  }
  finished.signalled = WIFSIGNALED(status);
  // A run the watchdog kills with SIGKILL (9) gets 137.
  finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.out = std::move(out_text_);
  finished.err = std::move(err_text_);
  finished.terminal = std::move(terminal_);
  return finished;
}

bool RunningProgram::pump(int timeout_ms) {
  std::vector<pollfd> ready;
  for (int fd : {out_, err_, master_}) {
    if (fd >= 0) ready.push_back({fd, POLLIN, 0});
  }
  if (ready.empty()) {
    // Sleeping here keeps the callers' loops from spinning once all streams are closed.
    if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return false;
  }
  int count = ::poll(ready.data(), ready.size(), timeout_ms);
  // A timeout after a real wait is true, as more may come; with a timeout of 0 it means drained,
  // which ends the loop in finish().
  if (count <= 0) return count == 0 && timeout_ms > 0;
  for (const pollfd& entry : ready) {
    // Any event leads to a read, a hang-up without data included, because the read is what reveals
    // the end.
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
      // A stream set to -1 is left out of the next poll.
      fd = -1;
    }
  }
  return true;
}

Finished run(const Launch& launch, std::chrono::milliseconds limit) {
  return RunningProgram(launch).finish(limit);
}

std::string converted_by_quillex(std::string_view source) {
  TempDir make;
  write_file(make / "Q.txt", source);
  Finished made = run({.args = {quillex().string(), "Q.txt"}, .directory = make.path()});
  std::optional<std::string> quipset = read_file(make / "Q.TAG");
  // Both are checked, so an exit code of 0 without a Q.TAG throws too.
  if (made.code != 0 || !quipset) {
    throw std::runtime_error("quillex made no Quipset file (exit " + std::to_string(made.code) +
                             "): " + made.err);
  }
  return *quipset;
}

}  // namespace quipset::testsupport
