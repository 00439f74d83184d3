#include "bootshow/run.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "bootshow/boot_screen.h"
#include "bootshow/messages.h"
#include "bootshow/names.h"
#include "bootshow/quipset_file.h"
#include "bootshow/selection.h"
#include "bootshow/usage_log.h"
#include "console/exit_request.h"
#include "console/printable_name.h"
#include "console/version.h"

namespace quipset::bootshow {
namespace {

std::optional<ReadMethod> parse_method(std::string method) {
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (method == "C") return ReadMethod::kCyclic;
  if (method == "R") return ReadMethod::kRandom;
  return std::nullopt;
}

struct StateFailure {
  std::string file;
  int error = 0;
};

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

// The usage log, then (cyclic) the pointer file; the first failure stops.
std::optional<StateFailure> save_state(console::FileSystem& files, const console::LocalTime& now,
                                       ReadMethod method, const std::string& pointer_path,
                                       std::uint16_t number) {
  if (int error = state_file_error([&] { return WriteUsageLog(files, now); })) {
    return StateFailure{std::string(kUsageLogName), error};
  }
  if (method == ReadMethod::kCyclic) {
    if (int error = state_file_error([&] { return SavePointer(files, pointer_path, number); })) {
      return StateFailure{pointer_path, error};
    }
  }
  return std::nullopt;
}

int report(const StateFailure& failure, std::ostream& err) {
  err << "dawnlit: cannot write " << console::printable_name(failure.file) << ": "
      << std::strerror(failure.error) << "\n";
  return kExitStateNotSaved;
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
int show_boot_screen(console::Pc& pc, QuipsetFile& quipset, ReadMethod method,
                     const std::string& pointer_path, console::FileSystem& files,
                     std::ostream& out, std::ostream& err) {
  const console::LocalTime now = DrawBootScreen(pc, files);

  std::optional<Selection> selection = SelectTagline(quipset, method, pointer_path, pc, files);
  if (!selection) {
    // No tagline to choose: only a damaged file holds none.
    clear_to(pc, kLightGrey, kBlack);
    pc.close();
    out << kInvalidFileMessage;
    return kExitInvalidQuipset;
  }

  if (ShowTagline(pc, quipset, selection->entry) == TaglineFit::kTooBig) {
    // A termination signal received while drawing ends the run before any
    // state file is written, as one received during the key wait does.
    pc.check_signals();
    out << '\a' << std::flush;
    quipset.close();
    // The text colour stays the tagline's.
    pc.console().set_background(kBlack);
    pc.console().clear_screen();
    pc.close();
    if (auto failure = save_state(files, now, method, pointer_path, selection->number))
      return report(*failure, err);
    out << kTooBigMessage;
    return kExitUsage;
  }

  DrawFooter(pc, quipset, selection->number);
  AwaitKey(pc);
  pc.check_signals();
  quipset.close();
  std::optional<StateFailure> failure = save_state(files, now, method, pointer_path,
                                                   selection->number);
  clear_and_close(pc, kLightGrey, kBlack);
  if (failure) return report(*failure, err);
  return kExitKeyPressed;
}

int run_checked(const std::vector<std::string>& args, const PcOpener& open_pc,
                console::FileSystem& files, std::ostream& out, std::ostream& err) {
  if (console::is_sole_option(args, "--help")) {
    write_usage_banner(out);
    return kExitAnswered;
  }
  if (console::is_sole_option(args, "--version")) {
    out << console::version_line("dawnlit");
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
  const DerivedNames names = derive_names(args[0]);
  QuipsetFile quipset(files);
  if (quipset.open(names.quipset) != 0) {
    write_usage_banner(out);
    return kExitUsage;
  }
  if (!has_signature(quipset)) {
    write_usage_banner(out);
    out << kInvalidFileMessage;
    return kExitInvalidQuipset;
  }

  std::unique_ptr<console::Pc> pc = open_pc();
  try {
    return show_boot_screen(*pc, quipset, *method, names.pointer, files, out, err);
  } catch (const console::ExitRequest& request) {
    pc->close();
    return request.code;
  }
}

}  // namespace

int run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
                console::FileSystem& files, std::ostream& out, std::ostream& err) {
  int code = kExitKeyPressed;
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

int report_memory_exhausted(std::ostream& err) {
  err << "dawnlit: out of memory\n";
  err.flush();
  return kExitStateNotSaved;
}

}  // namespace quipset::bootshow
