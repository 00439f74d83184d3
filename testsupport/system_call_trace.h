// Acting on a program at one of its system calls, under ptrace: what the
// test does lands in that phase of the program however short the phase and
// however busy the machine.
#pragma once

#include <sys/types.h>

#include <functional>

namespace quipset::testsupport {

enum class TraceOutcome { kActed, kEnded, kNotTraceable };

// Follows a program with ptrace to the entry of the first system call
// `wanted` picks by its number and first argument, does `act` while it is
// held there, and lets it go: what `act` does lands in that phase however
// short the phase and however busy the machine.
TraceOutcome act_at_system_call(pid_t pid, const std::function<bool(long, long)>& wanted,
                                const std::function<void()>& act);

}  // namespace quipset::testsupport
