#include "update/launcher_candidates.h"

#include "base/path.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "update/engine_internal.h"
#include "update/verify.h"

namespace talmora::update {

std::string candidateKey(const release::Manifest& manifest) {
  return std::to_string(manifest.Sequence) + ":" + manifest.Archive;
}

Result<std::vector<LauncherCandidate>> LauncherCandidates(const Engine& engine) {
  if (!launcherProduct(engine)) return Fail("not a launcher installation");
  auto state = engine.readState();
  if (!state) return Fail(state.error());
  std::vector<const InstalledState*> entries{&state->Current};
  if (state->Previous) entries.push_back(&*state->Previous);
  std::vector<LauncherCandidate> candidates;
  const std::string releases = path::Join(engine.Config.InstallDir, "releases");
  for (const InstalledState* entry : entries) {
    if (!entry->Manifest.ValidateLauncher() || entry->Manifest.Platform != platform::kHostPlatform ||
        !validDirectory(entry->Directory)) {
      continue;
    }
    candidates.push_back({path::Join(releases, entry->Directory), entry->Manifest});
  }
  return candidates;
}

Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest) {
  if (auto valid = manifest.ValidateLauncher(); !valid) return valid;
  // Its files are opened without following a final link; the directory itself must not be one
  // either, or a planted link could swap in any files that happen to match.
  if (platform::IsSymlink(directory)) return Fail("launcher build directory is a link: " + directory);
  for (const auto& [name, file] : manifest.Files) {
    if (!fileMatches(path::Join(directory, name), file.Size, file.SHA256)) {
      return Fail("launcher file verification failed: " + name);
    }
  }
  return {};
}

}  // namespace talmora::update
