// Launcher builds that the supervisor could start: the shipped one, the staged ones that the
// launcher's self-update recorded in ".launcher/installed.json", and the one confirmed last; and
// the key by which the supervisor's records name them. Reads only; safe from several threads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "release/manifest.h"

namespace talmora::selfupdate {

struct LauncherCandidate {
  std::string Directory;  // absolute
  release::Manifest Manifest;

  bool operator==(const LauncherCandidate&) const = default;
};

// "SEQUENCE:ARCHIVE": how the supervisor's records and the self-update name a launcher build.
std::string candidateKey(const release::Manifest& manifest);

// The current and then the previous staged build of the launcher installation in `state_dir`
// (".launcher"), each kept only when it is a valid launcher build for this platform in a
// "build-..." directory. Errors: those of reading the installed state (update::Engine's
// readState).
Result<std::vector<LauncherCandidate>> LauncherCandidates(const std::string& state_dir);

}  // namespace talmora::selfupdate
