// What a step of a command gives: its value, or why it failed and the exit
// code that earns. The one failure type of the command layer, as
// platform::Result is the file layer's (an errno value).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "companion/exit_code.h"

namespace quipset::companion {

struct Failure {
  ExitCode code = kTrouble;
  std::string reason;  // for a message; may be empty where the caller says it
};

template <class T>
struct Outcome {
  Outcome(T v) : value(std::move(v)) {}          // NOLINT: a value is a success
  Outcome(Failure f) : failure(std::move(f)) {}  // NOLINT: so is a failure a failure

  bool ok() const { return !failure; }

  T value{};
  std::optional<Failure> failure;
};

// A step that gives nothing but whether it failed: `return {};` for success.
template <>
struct Outcome<void> {
  Outcome() = default;
  Outcome(Failure f) : failure(std::move(f)) {}  // NOLINT: a failure is a failure

  bool ok() const { return !failure; }

  std::optional<Failure> failure;
};

}  // namespace quipset::companion
