// Starting a program without a shell and waiting for it. The program and its arguments are
// passed as they are, never through a shell. Errors: the system's, naming the program; a start
// that fails leaves no process behind. Safe from several threads; each child is waited for by
// one of them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace talmora::platform {

struct ProcessSpec {
  std::string executable;  // the program, and its name in messages and as argument 0
  // When set, the program started is this open file, exactly the one that was read through it,
  // whatever has been renamed over `executable` since; the descriptor stays the caller's.
  int executable_fd = -1;
  std::vector<std::string> args;         // after the program name
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::string working_directory;
  int output_fd = -1;  // standard output and error; standard input is the null device
  // Standard input, output and error are this process's own; output_fd is then ignored.
  bool inherit_stdio = false;
};

// Starts the program; gives its process id.
Result<pid_t> StartProcess(const ProcessSpec& spec);

// Waits for a started program. Success only for exit code 0; otherwise "exit status N" (or
// "signal: NAME" when a signal ended it).
Status WaitProcess(pid_t pid);

// As WaitProcess, until `context` is done: the program is then asked to end (SIGTERM), ended
// (SIGKILL) if it still runs after `grace`, waited for, and the context's error returned.
Status WaitProcess(pid_t pid, const Context& context, std::chrono::milliseconds grace);

// Waits for a started program and gives its exit code: the code it exited with, or -1 when a
// signal ended it. Fails only when waiting itself fails.
Result<int> WaitExitCode(pid_t pid);

// Waits at most `timeout` for a started program: its exit code as WaitExitCode gives it, or
// nothing while it still runs (it must then still be waited for, or handed to ReapInBackground).
Result<std::optional<int>> WaitExitCodeFor(pid_t pid, std::chrono::milliseconds timeout);

// Waits for a started program on a thread of this process, so that it leaves no zombie when it
// ends, however long it runs. Those threads stop waiting when the process exits; a program still
// running then simply outlives it.
void ReapInBackground(pid_t pid);

// Ends a started program at once (SIGKILL). It must still be waited for.
Status KillProcess(pid_t pid);

// The full path of the program `name` in one of $PATH's directories, or nothing.
std::optional<std::string> FindProgram(const std::string& name);

// This process's environment, "NAME=value" each, in order.
std::vector<std::string> CurrentEnvironment();

}  // namespace talmora::platform
