// Starting a program without a shell and waiting for it. The program and its arguments are
// passed as they are, never through a shell (on Windows quoted into one command line that the
// program's runtime splits back into exactly these arguments; environment entries whose names
// differ only in case are one variable there, and the last of them is the one passed). On
// Windows each program runs in a job of its own: ending it (KillProcess, a cancelled wait) ends
// what it started too, and so does this process's own end. Errors: the system's, naming the
// program; a start that fails leaves no process behind. Safe from several threads; each child is
// waited for by one of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/file_handle.h"

namespace talmora::platform {

// A started program, from its start until it has been waited for; a copy names the same program.
struct ProcessId {
  int64_t value = -1;  // the system's number for it, as a log would show it
  bool operator==(const ProcessId&) const = default;
};

struct ProcessSpec {
  std::string executable;  // the program, and its name in messages and as argument 0
  // When set, the program started is this open file, exactly the one that was read through it,
  // whatever has been renamed over `executable` since; the file stays the caller's.
  FileRef executable_file;
  std::vector<std::string> args;         // after the program name
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::string working_directory;
  FileRef output;  // standard output and error; standard input is the null device
  // Standard input, output and error are this process's own; `output` is then ignored.
  bool inherit_stdio = false;
};

// Starts the program; gives its process id.
Result<ProcessId> StartProcess(const ProcessSpec& spec);

// Waits for a started program. Success only for exit code 0; otherwise "exit status N" (or
// "signal: NAME" when a signal ended it).
Status WaitProcess(ProcessId process);

// As WaitProcess, until `context` is done: the program is then asked to end (SIGTERM), ended
// (SIGKILL) if it still runs after `grace`, waited for, and the context's error returned. Windows
// has no request to end that every program hears: there it is ended at once (TerminateProcess).
Status WaitProcess(ProcessId process, const Context& context, std::chrono::milliseconds grace);

// Waits for a started program and gives its exit code: the code it exited with, or -1 when a
// signal ended it. Fails only when waiting itself fails.
Result<int> WaitExitCode(ProcessId process);

// Waits at most `timeout` for a started program: its exit code as WaitExitCode gives it, or
// nothing while it still runs (it must then still be waited for, or handed to ReapInBackground).
Result<std::optional<int>> WaitExitCodeFor(ProcessId process, std::chrono::milliseconds timeout);

// Waits for a started program on a thread of this process, so that it leaves no zombie when it
// ends, however long it runs. Those threads stop waiting when the process exits; a program still
// running then simply outlives it.
void ReapInBackground(ProcessId process);

// Ends a started program at once (SIGKILL; TerminateProcess). It must still be waited for.
Status KillProcess(ProcessId process);

// The full path of the program `name` in one of $PATH's directories, or nothing.
std::optional<std::string> FindProgram(const std::string& name);

// This process's environment, "NAME=value" each, in order.
std::vector<std::string> CurrentEnvironment();

}  // namespace talmora::platform
