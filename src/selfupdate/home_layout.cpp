/*
 * Joins fixed names onto the home it is given. The deeper paths are built by calling the functions
 * for their parent folders, so a changed folder name carries through to everything below it. With
 * home "/g" and token "ab", HealthPath gives "/g/.launcher/health/ab".
 */
#include "selfupdate/home_layout.h"

#include "base/path.h"
#include "config/config.h"
#include "update/install_layout.h"

namespace talmora::selfupdate {

std::string LauncherConfigPath(const std::string& home) {
  return path::Join(home, config::kConfigFileName);
}

std::string ShippedBuildDir(const std::string& home) { return path::Join(home, "app"); }

std::string BundleManifestPath(const std::string& home) {
  return path::Join(ShippedBuildDir(home), kBundleManifestName);
}

std::string StateDir(const std::string& home) { return path::Join(home, ".launcher"); }

// LauncherCandidates takes its folder from the same ReleasesDir, and validCandidate compares a
// build's parent with this path as text, so both must keep yielding the same string.
std::string StagedBuildsDir(const std::string& home) { return update::ReleasesDir(StateDir(home)); }

std::string BootLockPath(const std::string& home) {
  return path::Join(StateDir(home), "boot.lock");
}

std::string CheckpointPath(const std::string& home) {
  return path::Join(StateDir(home), "confirmed.json");
}

std::string FailureSetPath(const std::string& home) {
  return path::Join(StateDir(home), "failed.json");
}

std::string AttemptPath(const std::string& home) {
  return path::Join(StateDir(home), "attempt.json");
}

std::string SuspectsPath(const std::string& home) {
  return path::Join(StateDir(home), "suspect.json");
}

std::string HealthDir(const std::string& home) { return path::Join(StateDir(home), "health"); }

// The token becomes a file name as it stands. Ready calls this only after the token has decoded as
// hexadecimal.
std::string HealthPath(const std::string& home, const std::string& token) {
  return path::Join(HealthDir(home), token);
}

}  // namespace talmora::selfupdate
