/*
 * Keeps the number of a termination signal in a flag and turns it into an exception at a later
 * file operation. The handler stores the number in received_signal, and the wrapper operations
 * defined here call check() before they forward to files_, so the throw comes from ordinary code
 * and not from the handler. Many of them also pass their error through checked(), which looks at
 * the flag again on EINTR. A successful rename or link sets put_in_place_, which turns off both
 * looks for that object.
 */
#include "platform/signals.h"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/exit_request.h"

namespace quipset::platform {
namespace {

// A write past the file-size limit or to a pipe nobody reads any more makes
// the kernel send the writer SIGXFSZ or SIGPIPE, as from the process itself.
bool answers_own_write(int number, const siginfo_t* info) {
  // A kill() from another process carries SI_USER too, so the sender's pid decides: a SIGPIPE from
  // a different pid is recorded as a termination signal.
  return (number == SIGXFSZ || number == SIGPIPE) && info != nullptr && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

// Runs in the middle of whatever was interrupted, so it keeps to async-signal-safe calls (getpid,
// signal, raise) and a store to a volatile sig_atomic_t. Allocating, locking or throwing here
// could corrupt or deadlock the interrupted code.
extern "C" void note_termination_signal(int number, siginfo_t* info, void*) {
  // The write fails with EFBIG or EPIPE and the run reports it, removes its
  // temporary file and gives the terminal back, as for any failed write.
  if (answers_own_write(number, info)) {
    if (number == SIGPIPE && signals_detail::own_broken_pipe_ends != 0) {
      // Blocked while its handler runs: delivered, to end the process, the
      // moment the handler returns.
      ::signal(SIGPIPE, SIG_DFL);
      ::raise(SIGPIPE);
    }
    return;
  }
  // A number already stored stays: SIGTERM (15) followed by SIGINT (2) leaves 15, and the exit
  // code is 143.
  if (signals_detail::received_signal == 0) signals_detail::received_signal = number;
}

}  // namespace

void end_by_own_broken_pipe() { signals_detail::own_broken_pipe_ends = 1; }

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
        SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP}) {
    sigaddset(&set, number);
  }
  // glibc works out both bounds at run time, leaving out the real-time signals its threads use, so
  // they are read here and not written as numbers.
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
  return set;
}

void watch_termination_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = note_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: blocking calls return with EINTR
  const sigset_t watched = termination_signals();
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&watched, number) == 1) sigaction(number, &action, nullptr);
  }
}

// The throw does not clear the flag, so later operations throw too as long as nothing is in place.
// SIGINT (2) gives exit code 130.
void SignalCheckedFileSystem::check() {
  if (put_in_place_) return;
  if (int number = pending_termination_signal()) throw ExitRequest{128 + number};
}

// A success or another error is returned even if a signal arrived meanwhile; the next check()
// finds it. EINTR without a pending signal goes back to the caller as an ordinary error.
int SignalCheckedFileSystem::checked(int error) {
  if (error == EINTR) check();
  return error;
}

Result<FileHandle> SignalCheckedFileSystem::open_read(const std::string& path) {
  check();
  Result<FileHandle> opened = files_.open_read(path);
  // Called for its possible throw; the error it returns is already in the result.
  checked(opened.error);
  return opened;
}

Result<FileHandle> SignalCheckedFileSystem::create_new(const std::string& path, unsigned mode) {
  check();
  Result<FileHandle> created = files_.create_new(path, mode);
  checked(created.error);
  return created;
}

Result<std::size_t> SignalCheckedFileSystem::read(FileHandle file, std::span<std::uint8_t> buffer) {
  check();
  Result<std::size_t> got = files_.read(file, buffer);
  checked(got.error);
  return got;
}

Result<const std::uint8_t*> SignalCheckedFileSystem::map_read(FileHandle file, std::uint64_t offset,
                                                              std::size_t size) {
  check();
  Result<const std::uint8_t*> mapped = files_.map_read(file, offset, size);
  checked(mapped.error);
  return mapped;
}

int SignalCheckedFileSystem::write(FileHandle file, std::span<const std::uint8_t> bytes) {
  check();
  return checked(files_.write(file, bytes));
}

Result<std::size_t> SignalCheckedFileSystem::read_from(FileHandle file, std::uint64_t position,
                                                       std::span<std::uint8_t> buffer) {
  check();
  Result<std::size_t> got = files_.read_from(file, position, buffer);
  checked(got.error);
  return got;
}

Result<std::size_t> SignalCheckedFileSystem::copy(FileHandle from, std::uint64_t position,
                                                  FileHandle to, std::size_t length) {
  check();
  Result<std::size_t> copied = files_.copy(from, position, to, length);
  checked(copied.error);
  return copied;
}

int SignalCheckedFileSystem::seek(FileHandle file, std::uint64_t position) {
  check();
  return checked(files_.seek(file, position));
}

Result<FileInfo> SignalCheckedFileSystem::info(FileHandle file) {
  check();
  // Not passed through checked(): an error comes back unchanged, and a signal that arrived
  // meanwhile waits for the next check().
  return files_.info(file);
}

Result<FileInfo> SignalCheckedFileSystem::info(const std::string& path) {
  check();
  return files_.info(path);
}

int SignalCheckedFileSystem::set_mode(FileHandle file, unsigned mode) {
  check();
  return checked(files_.set_mode(file, mode));
}

int SignalCheckedFileSystem::set_owner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  check();
  return checked(files_.set_owner(file, owner, group));
}

int SignalCheckedFileSystem::writable(const std::string& path) {
  check();
  return checked(files_.writable(path));
}

int SignalCheckedFileSystem::sync(FileHandle file) {
  check();
  return checked(files_.sync(file));
}

int SignalCheckedFileSystem::lock(FileHandle file) {
  check();
  return checked(files_.lock(file));
}

int SignalCheckedFileSystem::try_lock(FileHandle file) {
  check();
  return checked(files_.try_lock(file));
}

int SignalCheckedFileSystem::rename(const std::string& from, const std::string& to) {
  check();
  const int error = files_.rename(from, to);
  // After a failed rename a pending signal can still end the run. After a successful one,
  // sync_directory goes ahead even with a signal pending.
  if (error == 0) put_in_place_ = true;
  return error;
}

Result<std::string> SignalCheckedFileSystem::current_directory() {
  check();
  return files_.current_directory();
}

Result<FileHandle> SignalCheckedFileSystem::create_unnamed(const std::string& directory,
                                                           unsigned mode) {
  check();
  Result<FileHandle> created = files_.create_unnamed(directory, mode);
  checked(created.error);
  return created;
}

int SignalCheckedFileSystem::link(FileHandle file, const std::string& path) {
  check();
  const int error = files_.link(file, path);
  // As for rename, a signal that arrived during the call no longer causes a throw.
  if (error == 0) put_in_place_ = true;
  return error;
}

int SignalCheckedFileSystem::sync_directory(const std::string& directory) {
  check();
  return checked(files_.sync_directory(directory));
}

Result<std::vector<std::string>> SignalCheckedFileSystem::names_in(const std::string& directory) {
  check();
  return files_.names_in(directory);
}

Result<std::string> SignalCheckedFileSystem::link_target(const std::string& path) {
  check();
  return files_.link_target(path);
}

}  // namespace quipset::platform
