#include "bootshow/run.h"

#include <cstring>
#include <optional>

#include "bootshow/boot_screen.h"
#include "bootshow/messages.h"
#include "bootshow/names.h"
#include "bootshow/quipset_file.h"
#include "bootshow/selection.h"
#include "bootshow/usage_log.h"
#include "console/exit_request.h"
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

// The usage log, then (cyclic) the pointer file; the first failure stops.
std::optional<StateFailure> save_state(console::FileSystem& files, const console::LocalTime& now,
                                       ReadMethod method, const std::string& pointer_path,
                                       std::uint16_t number) {
  if (int error = WriteUsageLog(files, now)) return StateFailure{std::string(kUsageLogName), error};
  if (method == ReadMethod::kCyclic) {
    if (int error = SavePointer(files, pointer_path, number)) return StateFailure{pointer_path, error};
  }
  return std::nullopt;
}

int report(const StateFailure& failure, std::ostream& err) {
  err << "dawnlit: cannot write " << failure.file << ": " << std::strerror(failure.error) << "\n";
  return kExitStateNotSaved;
}

void clear_to(console::Pc& pc, int foreground, int background) {
  pc.console().set_foreground(foreground);
  pc.console().set_background(background);
  pc.console().clear_screen();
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
  clear_to(pc, kLightGrey, kBlack);
  pc.close();
  if (failure) return report(*failure, err);
  return kExitKeyPressed;
}

}  // namespace

int run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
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

}  // namespace quipset::bootshow
