/*
 * Turns the recorded state of a launcher installation into the builds that could be started, and
 * checks a build's files against its manifest. LauncherCandidates reads the state and filters its
 * entries without opening a build's files, so a candidate still has to be verified. The hashing is
 * in OpenVerifiedLauncher; VerifyLauncher runs that same check and lets the resulting descriptor
 * go.
 */
#include "update/launcher_candidates.h"

#include <fcntl.h>

#include "base/path.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "transfer/file_match.h"
#include "update/engine_internal.h"
#include "update/install_layout.h"
#include "update/verify.h"

namespace talmora::update {

// Sequence 12 with archive "a.zip" gives "12:a.zip".
std::string candidateKey(const release::Manifest& manifest) {
  return std::to_string(manifest.Sequence) + ":" + manifest.Archive;
}

Result<std::vector<LauncherCandidate>> LauncherCandidates(const Engine& engine) {
  if (!LauncherProduct(engine)) return Fail("not a launcher installation");
  auto state = engine.readState();
  if (!state) return Fail(state.error());
  std::vector<const InstalledState*> entries{&state->Current};
  if (state->Previous) entries.push_back(&*state->Previous);
  std::vector<LauncherCandidate> candidates;
  const std::string releases = ReleasesDir(engine.Config.InstallDir);
  for (const InstalledState* entry : entries) {
    // An unfit entry is passed over without an error, so the list may be empty or start with the
    // previous build.
    if (!entry->Manifest.ValidateLauncher() ||
        entry->Manifest.Platform != platform::kHostPlatform || !validDirectory(entry->Directory)) {
      continue;
    }
    candidates.push_back({path::Join(releases, entry->Directory), entry->Manifest});
  }
  return candidates;
}

Result<platform::UniqueFd> OpenVerifiedLauncher(const std::string& root,
                                                const std::string& directory,
                                                const release::Manifest& manifest) {
  if (auto valid = manifest.ValidateLauncher(); !valid) return Fail(valid.error());
  // Every file is opened below `root` without following a link on the way: a planted link
  // could otherwise swap in any files that happen to match, from anywhere.
  platform::UniqueFd entry;
  for (const auto& [name, file] : manifest.Files) {
    const std::string path = path::Join(directory, name);
    // O_NONBLOCK keeps the open from hanging when a FIFO stands where the file should be.
    auto opened = platform::OpenBeneath(root, path, O_RDONLY | O_NONBLOCK);
    if (!opened || !transfer::OpenFileMatches(opened->get(), path, file.Size, file.SHA256)) {
      return Fail("launcher file verification failed: " + name);
    }
    if (name == manifest.Entry) entry = std::move(*opened);
  }
  return entry;
}

// The parent directory serves as root, which makes `directory` itself one of the components that
// may not be a link.
Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest) {
  auto verified = OpenVerifiedLauncher(path::Dir(directory), directory, manifest);
  if (!verified) return Fail(verified.error());
  return {};
}

}  // namespace talmora::update
