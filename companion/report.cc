#include "companion/report.h"

#include "platform/printable_name.h"

namespace quipset::companion {

namespace {
constexpr std::string_view kPrefix = "quipset: ";
}  // namespace

void Reporter::note(std::string_view text) { err_ << kPrefix << text << '\n'; }

void Reporter::about(std::string_view path, std::string_view text) {
  // One write a message: standard error is written through at every <<,
  // and a command that names thousands of taglines would make as many
  // system calls again.
  std::string line(kPrefix);
  line += platform::printable_name(path);
  line += ": ";
  line += text;
  line += '\n';
  err_ << line;
}

ExitCode Reporter::fail(std::string_view path, std::string_view text, ExitCode code) {
  about(path, text);
  return code;
}

void Reporter::at(std::string_view path, std::uint64_t line, std::uint64_t column,
                  std::string_view text) {
  std::string message = place(path, line, column);
  message += text;
  message += '\n';
  err_ << message;
}

ExitCode Reporter::usage(std::string_view command, std::string_view problem) {
  if (command.empty()) {
    err_ << kPrefix << problem << "\nTry 'quipset help'.\n";
  } else {
    err_ << "quipset " << command << ": " << problem << "\nTry 'quipset help " << command << "'.\n";
  }
  return kTrouble;
}

std::string place(std::string_view path, std::uint64_t line, std::uint64_t column) {
  return platform::printable_name(path) + ':' + std::to_string(line) + ':' +
         std::to_string(column) + ": ";
}

std::string quoted_word(std::string_view word) {
  return '"' + platform::printable_name(word) + '"';
}

}  // namespace quipset::companion
