// Crash tests drive programs under strace, whose fault injection delivers SIGKILL at the N-th use
// of a system call: kill points by what a program does, not by guessing times.
#pragma once

#include <map>
#include <string>

#include "support/process.h"

namespace talmora::testing {

// Whether strace can trace here (it needs ptrace, which some containers refuse).
bool StraceWorks();

// How often each system call appears in an strace log (-o LOG), by name; a call split by
// another thread ("<... resumed>") counts once.
std::map<std::string, int> CountSystemCalls(const std::string& log);

// Options for running strace on a program: LeakSanitizer stops the world with ptrace, which a
// traced process cannot do, so a sanitized program does without it there.
ProcessOptions TracedOptions();

}  // namespace talmora::testing
