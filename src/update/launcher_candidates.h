// Launcher builds that the supervisor could start: the staged ones that the launcher's own update
// engine recorded in ".launcher/installed.json", and the check that a build on disk is exactly
// what its manifest says. Reads only; safe from several threads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"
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
// not matter. The directory itself must not be a link.
Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest);

// VerifyLauncher for a build that is about to start: no component from `root` (a directory
// above `directory`) down to each file may be a link, and the entry stays open as it was
// hashed, so that exactly the verified file is started through the descriptor, whatever is
// renamed over its name in between. Errors as VerifyLauncher's.
Result<platform::UniqueFd> OpenVerifiedLauncher(const std::string& root,
                                                const std::string& directory,
                                                const release::Manifest& manifest);

}  // namespace talmora::update
