// The supervisor loop of `bootstrap`: holds ".launcher/boot.lock" for its whole run, chooses a
// launcher build (a staged one, the last confirmed one, or the one shipped in "app"), verifies
// it, starts it through the health handshake, records confirmations ("confirmed.json") and
// failures ("failed.json"), restarts on exit status 23 and falls back when a new build fails.
// A build that ends unconfirmed is recorded as failed only once a fallback comes up in the same
// run; when the fallback fails too, the start was at fault and nothing is recorded. The last
// confirmed build, and the shipped build before any confirmation, are never recorded as failed.
// Single-threaded apart from runChild's waiting.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "selfupdate/launcher_candidates.h"

namespace talmora::selfupdate {

struct SuperviseResult {
  int status = 0;
  std::optional<Error> error;
};

// Whether `candidate` lies where this home keeps launcher builds ("app", or a "build-..."
// directory in ".launcher/releases") and is for this platform. Paths compare as text.
bool validCandidate(const std::string& home, const LauncherCandidate& candidate);

// Exit status 1 with the error for the supervisor's own failures ("another launcher is already
// open", "launcher state exceeds limit", "invalid launcher failure record", "no healthy
// launcher payload; reinstall the launcher (game data is untouched)", "too many launcher
// restarts", the system's); otherwise the last child's status and exit error.
SuperviseResult supervise(const std::string& home, const std::string& expected_digest,
                          const std::vector<std::string>& args,
                          std::chrono::milliseconds ready_timeout,
                          std::chrono::milliseconds confirmation_delay);

// supervise with the ready time-out of 45 s and the confirmation delay of 2 s; a run that would
// open the launcher's window ends at once, with status 1 and kNoDisplay, when there is no display.
SuperviseResult Run(const std::string& home, const std::string& expected_digest,
                    const std::vector<std::string>& args);

}  // namespace talmora::selfupdate
