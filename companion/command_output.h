// Where import and extract send what they write: standard output, or with
// -o FILE a new file written beside FILE that takes its place only once it
// is complete, so a run that fails leaves the old FILE as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/commands.h"
#include "console/replacement_file.h"

namespace quipset::companion {

class CommandOutput {
 public:
  // `path` empty: standard output.
  CommandOutput(CommandContext& cx, const std::string& path);

  // Whether -o names one of `inputs` itself (the same name, a hard link, a
  // symlink to it): replacing it would lose the input. Says so when it does.
  bool names_an_input(const std::vector<std::string>& inputs);

  // A source in code page 437: its bytes as they are for a file or a pipe,
  // its lines as glyphs for a terminal (unless --raw), each line end one
  // newline.
  void source(std::string_view bytes);
  // Text written as it is.
  void text(std::string_view bytes);

  // The output is whole: -o's file takes FILE's place. Gives `code`, or
  // kTrouble, said, when the file could not be written or put in place.
  // Without a commit the new file is dropped and FILE stays as it was.
  ExitCode commit(ExitCode code);

 private:
  void write(std::string_view bytes);

  CommandContext& cx_;
  std::optional<console::ReplacementFile> file_;
  bool opened_ = false;
  int error_ = 0;  // of the first write that failed
};

}  // namespace quipset::companion
