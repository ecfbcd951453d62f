/*
 * Turns the launcher's installed state into an ordered list of builds that could be started, and
 * names builds by a key taken from their manifests. The list rests on recorded data alone: the
 * supervisor still filters it by sequence and verifies a build's files before starting it.
 */
#include "selfupdate/launcher_candidates.h"

#include "base/path.h"
#include "platform/host_platform.h"
#include "update/engine.h"
#include "update/install_layout.h"

namespace talmora::selfupdate {

// Sequence 12 with archive "a.zip" gives "12:a.zip". Stored failures and attempts are matched by
// this exact text, so another format would make existing records miss their builds.
std::string candidateKey(const release::Manifest& manifest) {
  return std::to_string(manifest.Sequence) + ":" + manifest.Archive;
}

Result<std::vector<LauncherCandidate>> LauncherCandidates(const std::string& state_dir) {
  // The launcher keeps one state whatever the environment.
  auto state =
      update::ReadStateFor(state_dir, update::Product::kLauncher, release::Environment::kProd);
  if (!state) return Fail(state.error());
  std::vector<const update::InstalledState*> entries{&state->Current};
  if (state->Previous) entries.push_back(&*state->Previous);
  std::vector<LauncherCandidate> candidates;
  const std::string releases = update::ReleasesDir(state_dir);
  for (const update::InstalledState* entry : entries) {
    // An unusable entry is skipped, not reported, so a bad current build still leaves the previous
    // one to fall back to.
    if (!entry->Manifest.ValidateLauncher() ||
        entry->Manifest.Platform != platform::kHostPlatform ||
        !update::validDirectory(entry->Directory)) {
      continue;
    }
    candidates.push_back({path::Join(releases, entry->Directory), entry->Manifest});
  }
  return candidates;
}

}  // namespace talmora::selfupdate
