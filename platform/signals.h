// Every signal whose default action would end the process becomes a flag
// the program acts on: it cleans up (the terminal given back, a temporary
// file removed) and exits with 128 + the signal's number, whichever signal
// it is. The handlers are installed without SA_RESTART, so a blocking read
// or sleep returns early with EINTR and the flag can be looked at.
//
// Not among them: SIGKILL, which cannot be caught, and the faults the
// terminal rescue answers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after
// which the program cannot be trusted to go on.
#pragma once

#include <signal.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quipset::platform {

namespace signals_detail {
// Set by the handler; read inline, as the converter looks at it every line.
inline volatile std::sig_atomic_t received_signal = 0;
inline volatile std::sig_atomic_t own_broken_pipe_ends = 0;
}  // namespace signals_detail

// The signals watch_termination_signals turns into the flag: SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP and the
// real-time signals.
sigset_t termination_signals();

// Installs the handlers (once per process; later calls do nothing). A
// SIGXFSZ or SIGPIPE the kernel sends for the program's own write (past the
// file-size limit, to a pipe without a reader) is not a termination: the
// write fails (EFBIG, EPIPE) and is reported as any failed write. Only one
// sent by another process ends the run.
void watch_termination_signals();

// For a tool that is mostly a stage of a pipeline: a SIGPIPE the kernel
// sends for the program's own write ends the process by that signal, as by
// default, so `tool | head -1` stays quiet; one sent by another process is
// still a termination signal as above. Called after
// watch_termination_signals.
void end_by_own_broken_pipe();

// The number of the first termination signal received, or 0.
inline int pending_termination_signal() { return signals_detail::received_signal; }

// For tests: forget a received signal.
inline void clear_termination_signal() { signals_detail::received_signal = 0; }

// The file layer of a program that has no loop of its own to look at the
// flag: a pending termination signal ends the run at its next file
// operation by throwing ExitRequest{128 + signal}, as does an operation cut
// short by one (EINTR). The unwinding closes what the run holds and removes
// its temporary files, as after any failure; closing and removing are
// never refused, so that cleanup itself cannot throw.
//
// A signal that comes once a new file has been put in place (a rename or a
// link has succeeded) is too late: the change is made, and the run goes on
// to its end and its own exit code.
//
// Every operation of FileSystem is passed on, those with a default among
// them: one left out would take the default, not the file layer's.
class SignalCheckedFileSystem final : public FileSystem {
 public:
  explicit SignalCheckedFileSystem(FileSystem& files) : files_(files) {}

  // Throws ExitRequest{128 + signal} when a termination signal is pending
  // and no file has been put in place yet.
  void check();
  // True once a rename or a link has succeeded.
  bool put_in_place() const { return put_in_place_; }

  Result<FileHandle> open_read(const std::string& path) override;
  Result<FileHandle> create_new(const std::string& path, unsigned mode) override;
  Result<std::size_t> read(FileHandle file, std::span<std::uint8_t> buffer) override;
  int write(FileHandle file, std::span<const std::uint8_t> bytes) override;
  int seek(FileHandle file, std::uint64_t position) override;
  Result<std::size_t> read_from(FileHandle file, std::uint64_t position,
                                std::span<std::uint8_t> buffer) override;
  Result<std::size_t> copy(FileHandle from, std::uint64_t position, FileHandle to,
                           std::size_t length) override;
  Result<FileInfo> info(FileHandle file) override;
  Result<FileInfo> info(const std::string& path) override;
  Result<const std::uint8_t*> map_read(FileHandle file, std::uint64_t offset,
                                       std::size_t size) override;
  bool maps_files() const override { return files_.maps_files(); }
  // Never refused: cleanup.
  void unmap(const std::uint8_t* bytes, std::size_t size) override { files_.unmap(bytes, size); }
  int set_mode(FileHandle file, unsigned mode) override;
  int set_owner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  int writable(const std::string& path) override;
  int sync(FileHandle file) override;
  int close(FileHandle file) override { return files_.close(file); }
  int lock(FileHandle file) override;
  int try_lock(FileHandle file) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override { return files_.remove(path); }
  Result<std::string> current_directory() override;
  Result<FileHandle> create_unnamed(const std::string& directory, unsigned mode) override;
  int link(FileHandle file, const std::string& path) override;
  int sync_directory(const std::string& directory) override;
  Result<std::vector<std::string>> names_in(const std::string& directory) override;
  Result<std::string> link_target(const std::string& path) override;

 private:
  // After the operation: its error, unless a signal cut it short.
  int checked(int error);

  FileSystem& files_;
  bool put_in_place_ = false;
};

}  // namespace quipset::platform
