// Launcher builds that the supervisor could start: the staged ones that the launcher's own update
// engine recorded in ".launcher/installed.json", and the check that a build on disk is exactly
// what its manifest says. Reads only; safe from several threads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "release/manifest.h"
#include "update/engine.h"

namespace talmora::update {

struct LauncherCandidate {
  std::string Directory;  // absolute
  release::Manifest Manifest;

  bool operator==(const LauncherCandidate&) const = default;
};

// "SEQUENCE:ARCHIVE": how the supervisor's records and the self-update name a launcher build.
std::string candidateKey(const release::Manifest& manifest);

// The current and then the previous staged build of a launcher installation, each kept only
// when it is a valid launcher build for this platform in a "build-..." directory. Errors:
// "not a launcher installation" for a game engine, and readState's.
Result<std::vector<LauncherCandidate>> LauncherCandidates(const Engine& engine);

// Every file of `manifest` in `directory` is a regular file (never a link) of the listed size and
// SHA-256, hashed as a stream. Errors: ValidateLauncher's, and "launcher file verification
// failed: PATH" for the first file that does not match. Files the manifest does not list do
// not matter.
Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest);

}  // namespace talmora::update
