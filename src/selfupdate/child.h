// Starting a launcher build as the supervisor's child and learning whether it came up: every
// desktop start carries a fresh token, and the child confirms by writing
// ".launcher/health/<token>" with the token, its version and its build sequence. runChild polls
// every 50 ms, confirms once the file has matched for the confirmation delay, and gives up after
// the ready time-out. Whatever happens, the child has ended and been reaped and the health file
// is gone when runChild returns. One runChild at a time per supervisor.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"
#include "selfupdate/launcher_candidates.h"

namespace talmora::selfupdate {

// Whether the supervisor's arguments ask for a run without window, by the launcher's own flag
// rules: the launcher would end without a window (help, -version, -action, or a command line it
// refuses), so there is no health to wait for.
bool headless(const std::vector<std::string>& args);

// The child: the build's entry with "-config HOME/launcher.json" and `args`, this process's
// environment without any TALMORA_LAUNCHER_HOME or TALMORA_READY_TOKEN, then both set anew; the
// supervisor's standard streams. `entry_file`: the build's entry as verified, the file started.
platform::ProcessSpec command(const std::string& home, const std::string& token,
                              const std::vector<std::string>& args,
                              const LauncherCandidate& candidate, platform::FileRef entry_file);

struct ChildOutcome {
  int status = 1;
  bool confirmed = false;
  std::optional<Error> error;  // none for a child that ended with 0
};

// "exit status N".
Error ExitError(int status);

using Confirmation = std::function<Status(const LauncherCandidate&)>;

// One desktop start with the handshake. Outcomes: status 1 with the random source's, the
// start's or the confirmation's error; status 1 and "launcher did not become ready" after the
// time-out (the child is killed); status 1 and "launcher exited without a valid health
// confirmation" for a child that ended with 0 unconfirmed; otherwise the child's status, the
// confirmed flag and its exit error. `entry_file`: the candidate's entry as verified, the file
// started (OpenVerifiedLauncher).
ChildOutcome runChild(const std::string& home, const std::vector<std::string>& args,
                      std::chrono::milliseconds ready_timeout,
                      std::chrono::milliseconds confirmation_delay, const Confirmation& confirm,
                      const LauncherCandidate& candidate, platform::FileRef entry_file);

}  // namespace talmora::selfupdate
