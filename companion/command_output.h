// Where import and extract send what they write: standard output, or with
// -o FILE a new file written beside FILE that takes its place only once it
// is complete, so a run that fails leaves the old FILE as it was.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "companion/commands.h"
#include "platform/replacement_file.h"

namespace quipset::companion {

// Whether `path` names what is no regular file (a directory, /dev/null, a
// FIFO), which a new file written to replace it would take the place of;
// says so. Every command that writes to a file the user names asks this.
bool not_replaceable(CommandContext& cx, const std::string& path);

class CommandOutput {
 public:
  // `path` empty: standard output.
  CommandOutput(CommandContext& cx, const std::string& path);
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;

  // Whether -o names a file it must not replace, and says so: one of
  // `inputs` itself (the same name, a hard link, a symlink to it), whose
  // replacing would lose the input, or what is no regular file (a
  // directory, /dev/null, a FIFO), which a new file would take the place of.
  bool refused(const std::vector<std::string>& inputs);

  // Whether a source goes out as its bytes: to a file, a pipe, or with
  // --raw; otherwise its lines go to a terminal as glyphs.
  bool as_bytes() const;
  // A source in code page 437, as as_bytes() says.
  void source(std::string_view bytes);
  // Where text goes as it is.
  std::ostream& stream();
  // Whether what was written reaches standard output at once, rather than
  // a file that takes FILE's place only at the commit.
  bool to_standard_output() const { return !file_.has_value(); }

  // The output is whole: -o's file takes FILE's place. Gives `code`, or
  // kTrouble, said, when the file could not be written or put in place.
  // Without a commit the new file is dropped and FILE stays as it was.
  ExitCode commit(ExitCode code);

 private:
  // The new file's stream buffer: what it holds goes out in pieces.
  class FileBuffer final : public std::streambuf {
   public:
    explicit FileBuffer(CommandOutput& output);

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

   private:
    CommandOutput& output_;
    std::array<char, 64 * 1024> buffer_;
  };

  void write(std::string_view bytes);

  CommandContext& cx_;
  std::optional<platform::ReplacementFile> file_;
  std::optional<FileBuffer> buffer_;
  std::optional<std::ostream> stream_;
  bool opened_ = false;
  int error_ = 0;  // of the first write that failed
};

}  // namespace quipset::companion
