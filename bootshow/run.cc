#include "bootshow/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "bootshow/boot_screen.h"
#include "bootshow/messages.h"
#include "bootshow/plain_tagline.h"
#include "bootshow/selection.h"
#include "bootshow/usage_log.h"
#include "bootshow/wait_limit.h"
#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/quipset_reader.h"
#include "platform/exit_request.h"
#include "platform/printable_name.h"
#include "platform/version.h"

namespace quipset::bootshow {
namespace {

std::optional<ReadMethod> parse_method(std::string method) {
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (method == "C") return ReadMethod::kCyclic;
  if (method == "R") return ReadMethod::kRandom;
  return std::nullopt;
}

// How long the cyclic method waits for the collection's lock, held by an
// edit of the collection or a pick: far longer than any of them takes, and
// short enough that a stuck one delays the boot only a little.
constexpr std::chrono::milliseconds kLockPatience{2000};

// The cyclic method steps the cycle under the collection's lock, as pick
// does, and taking it settles a pointer file that an edit ended between its
// writes left pending. It is held while the pointer is read and while it is
// saved, not over the key wait, which would hold every edit up for as long
// as the screen stays. The boot display never fails for it: a lock that
// cannot be made (a directory that cannot be written) or is still held once
// the patience is over is gone on without.
struct Cycle {
  explicit Cycle(collection::DerivedNames names) : names(std::move(names)) {}

  collection::DerivedNames names;
  std::optional<collection::CollectionMark> shown;  // the mark of the file shown
  platform::FileInfo shown_info;                    // and which file it is
  std::optional<collection::CollectionLock> lock;
  // Once a wait has run out of patience, whatever holds the lock is stuck:
  // the lock is only tried again.
  bool patient = true;

  void take_lock(platform::FileSystem& files) {
    lock.emplace(files);
    std::string problem;
    const auto patience = patient ? kLockPatience : std::chrono::milliseconds(0);
    if (lock->take(names, problem, patience) == EWOULDBLOCK) patient = false;
  }

  void show(collection::FileBytes& file) {
    shown = collection::mark_of_bytes(file);
    shown_info = file.info();
  }

  // Whether the collection under its name is another than the one shown:
  // not the same file, nor one of the same mark (the index is read only
  // for another file). Where that cannot be told, it is the same.
  bool replaced(platform::FileSystem& files) const {
    const platform::Result<platform::FileInfo> there = files.info(names.quipset);
    if (there.ok() && platform::same_file(there.value, shown_info) &&
        there.value.size == shown_info.size)
      return false;
    const std::optional<collection::CollectionMark> mark =
        collection::mark_of_file(files, names.quipset);
    return mark && shown && mark != shown;
  }
};

struct StateFailure {
  std::string file;
  int error = 0;
};
using StateFailures = std::vector<StateFailure>;

// Writes one state file; memory running out is one more reason it could
// not be written (its temporary file is gone by then).
template <typename Write>
int state_file_error(Write write) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// The usage log, then (cyclic) the pointer file. A log that cannot be
// written does not stop the pointer: the cycle still moves on.
// A collection replaced while its tagline was shown had its pointer file
// moved to fit it by the edit that replaced it: that one is left as it is.
StateFailures save_state(platform::FileSystem& files, const console::LocalTime& now,
                         ReadMethod method, Cycle& cycle, std::uint16_t number) {
  StateFailures failures;
  if (int error = state_file_error([&] { return write_usage_log(files, now); })) {
    failures.push_back({std::string(kUsageLogName), error});
  }
  if (method == ReadMethod::kCyclic) {
    const std::string& pointer_path = cycle.names.pointer;
    auto save = [&] {
      cycle.take_lock(files);
      if (cycle.replaced(files)) return 0;
      return collection::save_pointer(files, pointer_path, number);
    };
    if (int error = state_file_error(save)) {
      failures.push_back({pointer_path, error});
    }
    cycle.lock.reset();
  }
  return failures;
}

// One line for each file not written; the exit code of the run.
ExitCode report(const StateFailures& failures, ExitCode code, std::ostream& out,
                std::ostream& err) {
  if (failures.empty()) return code;
  out.flush();
  for (const StateFailure& failure : failures) {
    err << "dawnlit: cannot write " << platform::printable_name(failure.file) << ": "
        << std::strerror(failure.error) << "\n";
  }
  return kExitStateNotSaved;
}

// Says why the Quipset file did not open, and where the name given lacks
// only the ".TAG" a file beside it has; on a line of its own, the files
// beside it whose names differ from it only in case.
void report_unopened(const std::string& path, int error, platform::FileSystem& files,
                     std::ostream& err) {
  err << "dawnlit: cannot open " << platform::printable_name(path) << ": " << std::strerror(error);
  const std::string tagged = path + ".TAG";
  if (files.info(tagged).ok()) err << " (there is " << platform::printable_name(tagged) << ")";
  err << "\n";
  const std::string hint =
      collection::other_case_hint(collection::names_in_other_case(files, path));
  if (!hint.empty()) err << "dawnlit: " << hint << "\n";
}

void clear_to(console::Pc& pc, int foreground, int background) {
  pc.console().set_foreground(foreground);
  pc.console().set_background(background);
  pc.console().clear_screen();
}

// Once the state files are saved the run's outcome is decided: a last frame
// that finds no memory for itself does not change it, and the terminal is
// given back in any case.
void clear_and_close(console::Pc& pc, int foreground, int background) {
  try {
    clear_to(pc, foreground, background);
  } catch (const std::bad_alloc&) {
  }
  pc.close();
}

// From the first stroke on the screen to the end of the run.
ExitCode show_boot_screen(console::Pc& pc, collection::QuipsetReader& quipset,
                          std::unique_ptr<collection::FileBytes>& file, ReadMethod method,
                          Cycle& cycle, const WaitLimit& wait, platform::FileSystem& files,
                          std::ostream& out, std::ostream& err) {
  const console::LocalTime now = draw_boot_screen(pc, files);

  const Selection selection =
      select_tagline(quipset, method, cycle.names.pointer, pc, files, cycle.shown);
  cycle.lock.reset();

  if (show_tagline(pc, selection.record) == TaglineFit::kTooBig) {
    // A termination signal received while drawing ends the run before any
    // state file is written, as one received during the key wait does.
    pc.check_signals();
    out << '\a' << std::flush;
    file.reset();
    // The text colour stays the tagline's.
    pc.console().set_background(kBlack);
    pc.console().clear_screen();
    pc.close();
    StateFailures failures = save_state(files, now, method, cycle, selection.number);
    out << kTooBigMessage;
    return report(failures, kExitUsage, out, err);
  }

  draw_footer(pc, quipset, selection.number);
  await_key(pc, wait.limit);
  pc.check_signals();
  // Without a screen the tagline goes to standard output, as text, once the
  // wait is over.
  const std::string told = pc.headless() ? plain_tagline(quipset, selection.record) : "";
  file.reset();
  StateFailures failures = save_state(files, now, method, cycle, selection.number);
  clear_and_close(pc, kLightGrey, kBlack);
  out << told;
  return report(failures, kExitKeyPressed, out, err);
}

// The state files a run writes beside the collection, checked before the
// screen opens: none of them may be the collection itself, and the pointer's
// name must be one the file system can hold. Returns the exit code of a
// refusal, or nothing.
std::optional<ExitCode> refuse_state_files(const collection::DerivedNames& names, ReadMethod method,
                                           const platform::FileInfo& collection,
                                           platform::FileSystem& files, std::ostream& err) {
  const std::string log_name(kUsageLogName);
  if (method == ReadMethod::kCyclic &&
      collection::pointer_is_collection(files, names, collection)) {
    err << "dawnlit: the pointer file " << platform::printable_name(names.pointer)
        << " is the Quipset file " << platform::printable_name(names.quipset)
        << " itself; the cyclic method would overwrite it\n";
    return kExitUsage;
  }
  if (collection::is_the_collection(files, log_name, names.quipset, collection)) {
    err << "dawnlit: the usage log " << log_name << " is the Quipset file "
        << platform::printable_name(names.quipset)
        << " itself; writing the log would overwrite it\n";
    return kExitUsage;
  }
  if (method == ReadMethod::kCyclic && collection::name_too_long(files, names.pointer)) {
    err << "dawnlit: the pointer file name " << platform::printable_name(names.pointer)
        << " is longer than the file system allows; the cyclic method could not save it\n";
    return kExitUsage;
  }
  return std::nullopt;
}

ExitCode run_checked(const std::vector<std::string>& args, const PcOpener& open_pc,
                     platform::FileSystem& files, std::ostream& out, std::ostream& err) {
  if (platform::is_sole_option(args, "--help")) {
    write_usage_banner(out);
    return kExitAnswered;
  }
  if (platform::is_sole_option(args, "--version")) {
    out << platform::version_line("dawnlit");
    return kExitAnswered;
  }
  if (args.size() != 2) {
    write_usage_banner(out);
    return kExitUsage;
  }
  std::optional<ReadMethod> method = parse_method(args[1]);
  if (!method) {
    write_usage_banner(out);
    out << kInvalidMethodMessage;
    return kExitUsage;
  }
  Cycle cycle(collection::derive_names(args[0]));
  const collection::DerivedNames& names = cycle.names;
  platform::Result<std::unique_ptr<collection::FileBytes>> file;
  std::optional<collection::QuipsetReader> quipset;
  const auto open_collection = [&]() -> std::optional<ExitCode> {
    quipset.reset();
    file =
        collection::FileBytes::open(files, names.quipset, collection::Openable::kAnyButDirectory);
    if (!file.ok()) {
      write_usage_banner(out);
      out.flush();
      report_unopened(names.quipset, file.error, files, err);
      return kExitUsage;
    }
    quipset.emplace(*file.value);
    // Whatever tagline is chosen must be in the file whole: a file without
    // the signature, cut in its header or its index, holding no tagline, or
    // whose index sends a record past its end is refused before the screen
    // opens, where it would show a blank or cut tagline after the screen was
    // drawn. The random draw is made only once the screen is drawn, so every
    // record is judged, each from its index entry and the file's size alone.
    if (quipset->open() || quipset->check_records_inside()) {
      write_usage_banner(out);
      out << kInvalidFileMessage;
      return kExitInvalidQuipset;
    }
    return refuse_state_files(names, *method, file.value->info(), files, err);
  };
  if (std::optional<ExitCode> refused = open_collection()) return *refused;

  const WaitLimit wait = wait_limit_from_environment();
  if (!wait.valid) {
    err << "dawnlit: " << kWaitVariable << "="
        << platform::printable_name(std::getenv(kWaitVariable))
        << " is not a whole number of seconds\n";
    return kExitUsage;
  }

  if (*method == ReadMethod::kCyclic) {
    // Taken once the run is sure to go on, as the runs that end before
    // the screen opens write nothing. A collection replaced between its
    // opening and the lock is opened again, under the lock: the pointer
    // file was settled for that one.
    cycle.take_lock(files);
    cycle.show(*file.value);
    if (cycle.replaced(files)) {
      if (std::optional<ExitCode> refused = open_collection()) return *refused;
      cycle.show(*file.value);
    }
  }

  std::unique_ptr<console::Pc> pc = open_pc();
  try {
    return show_boot_screen(*pc, *quipset, file.value, *method, cycle, wait, files, out, err);
  } catch (const platform::ExitRequest& request) {
    pc->close();
    return signal_exit(request.code);
  }
}

}  // namespace

ExitCode run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
                     platform::FileSystem& files, std::ostream& out, std::ostream& err) {
  ExitCode code = kExitKeyPressed;
  try {
    code = run_checked(args, open_pc, files, out, err);
  } catch (const std::bad_alloc&) {
    // The screen is given back as the stack unwinds, before the message.
    code = report_memory_exhausted(err);
  }
  out.flush();
  if (!out) {
    err << "dawnlit: cannot write to standard output\n";
    // Lost output outranks the endings that only speak of the command line
    // and the file; a state file not written and a signal keep their codes.
    if (code <= kExitInvalidQuipset) code = kExitOutputLost;
  }
  err.flush();
  return code;
}

ExitCode report_memory_exhausted(std::ostream& err) {
  err << "dawnlit: out of memory\n";
  err.flush();
  return kExitStateNotSaved;
}

}  // namespace quipset::bootshow
