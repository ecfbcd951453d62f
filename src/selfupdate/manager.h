// The launcher's half of self-update, run by a launcher that the supervisor started: asks the
// signed repository for a newer launcher build and stages it in the supervisor's state directory
// (".launcher" under the home), where the supervisor starts it on its next pass. It reads the
// supervisor's records once and never writes them; staging never touches the running program.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "release/manifest.h"
#include "selfupdate/records.h"

namespace talmora::selfupdate {

// Whether to stage `offered`: only when it is newer than the running launcher and than every
// build the supervisor has confirmed, and the supervisor has not seen it fail.
bool AcceptLauncher(const release::Manifest& offered, int64_t running_sequence,
                    const Checkpoint& checkpoint, const FailureSet& failed);

struct Manager {
  std::string Home;      // the supervisor's home (TALMORA_LAUNCHER_HOME)
  int64_t Sequence = 0;  // the running launcher's build sequence
  config::Config Config;

  // Stages a newer launcher build unless there is none to take. Returns its version (also when
  // it was staged by an earlier check and is still intact), or "" when there is nothing newer.
  // Errors: "launcher supervisor is required", the records' read errors, and the staging's
  // (update/launcher_release.h).
  Result<std::string> Check(const Context& context) const;
};

}  // namespace talmora::selfupdate
