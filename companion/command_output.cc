/*
 * Carries a command's output to standard output or, through a stream, into a replacement file.
 * Text put into stream() collects in FileBuffer, which hands it to write(); that opens the file at
 * the first piece and keeps the first error in error_. The stream is not told of a failure, so
 * commit() is where one is reported. refused() belongs before the first write and commit() after
 * the last.
 */
#include "companion/command_output.h"

#include "collection/file_bytes.h"
#include "collection/glyph_text.h"
#include "collection/names.h"
#include "platform/printable_name.h"

namespace quipset::companion {

bool not_replaceable(CommandContext& cx, const std::string& path) {
  const platform::Result<platform::FileInfo> there = cx.files.info(path);
  // A path that info() cannot look up, such as a file not there yet, is not refused.
  if (!there.ok() || there.value.regular) return false;
  cx.report.about(path, "not a regular file, which -o would replace with one");
  return true;
}

CommandOutput::CommandOutput(CommandContext& cx, const std::string& path) : cx_(cx) {
  if (path.empty()) return;
  file_.emplace(cx.files, path);
  buffer_.emplace(*this);
  stream_.emplace(&*buffer_);
}

bool CommandOutput::refused(const std::vector<std::string>& inputs) {
  if (!file_) return false;
  if (not_replaceable(cx_, file_->destination())) return true;
  for (const std::string& input : inputs) {
    // An input that cannot be looked at can only be the output by its name.
    const platform::Result<platform::FileInfo> info = cx_.files.info(input);
    if (collection::is_the_collection(cx_.files, file_->destination(), input, info.value)) {
      cx_.report.about(file_->destination(), "is the input " + platform::printable_name(input) +
                                                 ", which -o would replace");
      return true;
    }
  }
  return false;
}

bool CommandOutput::as_bytes() const { return file_ || cx_.raw || !cx_.out_is_terminal; }

void CommandOutput::source(std::string_view bytes) {
  if (as_bytes()) {
    stream() << bytes;
    return;
  }
  std::string lines;
  collection::append_glyph_lines(lines, bytes);
  cx_.out << lines;
}

std::ostream& CommandOutput::stream() { return stream_ ? *stream_ : cx_.out; }

void CommandOutput::write(std::string_view bytes) {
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
  // The flush has to come first: it hands the last buffered bytes to write(), and error_ says
  // nothing of them before that.
  stream_->flush();
  write({});  // an empty output is a file too
  if (error_ == 0) error_ = file_->commit(platform::Durability::kReported);
  if (error_ != 0) {
    file_->discard();
    return cx_.report.fail(file_->destination(), "cannot write: " + collection::error_text(error_));
  }
  return code;
}

CommandOutput::FileBuffer::FileBuffer(CommandOutput& output) : output_(output) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

CommandOutput::FileBuffer::int_type CommandOutput::FileBuffer::overflow(int_type c) {
  // sync() leaves the buffer empty, so there is room for c; with eof there is no character to
  // store and the call only flushes.
  sync();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize CommandOutput::FileBuffer::xsputn(const char* bytes, std::streamsize count) {
  // With 65000 of the 65536 bytes taken, 536 are free: 535 more are copied into the buffer, while
  // 536 or more send the held bytes out first and then go straight to write(), which keeps the
  // order.
  if (count >= epptr() - pptr()) {
    // More than the buffer holds: what it holds, then these bytes at once.
    sync();
    output_.write(std::string_view(bytes, static_cast<std::size_t>(count)));
    return count;
  }
  return std::streambuf::xsputn(bytes, count);
}

int CommandOutput::FileBuffer::sync() {
  output_.write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return 0;
}

}  // namespace quipset::companion
