#include "companion/command_output.h"

#include "collection/names.h"
#include "companion/byte_source.h"
#include "console/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {

CommandOutput::CommandOutput(CommandContext& cx, const std::string& path) : cx_(cx) {
  if (!path.empty()) file_.emplace(cx.files, path);
}

bool CommandOutput::names_an_input(const std::vector<std::string>& inputs) {
  if (!file_) return false;
  for (const std::string& input : inputs) {
    // An input that cannot be looked at can only be the output by its name.
    const console::Result<console::FileInfo> info = cx_.files.info(input);
    if (collection::is_the_collection(cx_.files, file_->destination(), input, info.value)) {
      cx_.report.about(file_->destination(), "is the input " + console::printable_name(input) +
                                                 ", which -o would replace");
      return true;
    }
  }
  return false;
}

void CommandOutput::source(std::string_view bytes) {
  if (file_ || cx_.raw || !cx_.out_is_terminal) {
    write(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    std::string glyphs;
    text::append_cp437_to_utf8(glyphs, bytes.substr(0, end));
    cx_.out << glyphs << '\n';
    if (end == std::string_view::npos) break;
    const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    bytes.remove_prefix(end + (crlf ? 2 : 1));
  }
}

void CommandOutput::text(std::string_view bytes) { write(bytes); }

void CommandOutput::write(std::string_view bytes) {
  if (!file_) {
    cx_.out << bytes;
    return;
  }
  if (error_ != 0) return;
  if (!opened_) {
    error_ = file_->open();
    opened_ = error_ == 0;
    if (error_ != 0) return;
  }
  if (bytes.empty()) return;
  error_ =
      file_->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

ExitCode CommandOutput::commit(ExitCode code) {
  if (!file_) return code;
  if (!opened_ && error_ == 0) write({});  // an empty output is a file too
  if (error_ == 0) error_ = file_->commit(console::Durability::kReported);
  if (error_ != 0) {
    file_->discard();
    return cx_.report.fail(file_->destination(), "cannot write: " + error_text(error_));
  }
  return code;
}

}  // namespace quipset::companion
