// A user at a terminal, as a test plays one: the answers typed, in turn,
// and the editor run on the file (the real one through /bin/sh unless the
// test gives its own), with every question and every file edited kept.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_terminal.h"

namespace quipset::testsupport {

class ScriptedTerminal final : public platform::UserTerminal {
 public:
  explicit ScriptedTerminal(std::vector<std::string> answers = {}, bool present = true)
      : answers_(answers.begin(), answers.end()), present_(present) {}

  // Run in place of the editor, when set.
  std::function<platform::EditorEnd(const std::string& file)> editor;

  bool present() override { return present_; }
  std::optional<std::string> read_line() override {
    ++questions;
    if (answers_.empty()) return std::nullopt;
    std::string answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  platform::EditorEnd edit(const std::string& command, const std::string& file) override {
    edited.push_back(file);
    if (editor) return editor(file);
    return platform::run_editor(command, file);
  }

  int questions = 0;
  std::vector<std::string> edited;

 private:
  std::deque<std::string> answers_;
  bool present_;
};

}  // namespace quipset::testsupport
