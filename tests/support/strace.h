// Crash tests drive programs under strace, whose fault injection delivers SIGKILL at the N-th use
// of a system call: kill points by what a program does, not by guessing times.
#pragma once

#include <map>
#include <string>

namespace talmora::testing {

// Whether strace can trace here (it needs ptrace, which some containers refuse).
bool StraceWorks();

// How often each system call appears in an strace log (-o LOG), by name; a call split by
// another thread ("<... resumed>") counts once.
std::map<std::string, int> CountSystemCalls(const std::string& log);

}  // namespace talmora::testing
