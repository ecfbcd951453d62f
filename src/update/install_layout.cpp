/*
 * Builds each path by joining fixed names, and a digest, key or environment name where needed,
 * onto the installation directory. Nested paths go through the helper for their parent folder, so
 * renaming a folder there moves its contents' paths too. Arguments are used verbatim, without
 * checks.
 */
#include "update/install_layout.h"

#include "base/path.h"

namespace talmora::update {
namespace {

constexpr std::string_view kStateFile = "installed.json";

}  // namespace

std::string InstallLockPath(const std::string& install_dir) {
  return path::Join(install_dir, "launcher.lock");
}

std::string LauncherLogPath(const std::string& install_dir) {
  return path::Join(install_dir, "launcher.log");
}

std::string GameLogPath(const std::string& install_dir) {
  return path::Join(install_dir, "game.log");
}

std::string SettingsPath(const std::string& install_dir) {
  return path::Join(install_dir, "settings.json");
}

std::string InstalledStatePath(const std::string& install_dir) {
  return path::Join(install_dir, kStateFile);
}

// Has no special case for an environment: one whose state lives at the top of the directory must
// go through InstalledStatePath instead, or its state is looked up in a different file.
std::string EnvironmentStatePath(const std::string& install_dir, release::Environment environment) {
  const std::string name(release::EnvironmentName(environment));
  return path::Join(path::Join(path::Join(install_dir, "environments"), name), kStateFile);
}

std::string MetadataDir(const std::string& install_dir) {
  return path::Join(install_dir, "metadata");
}

std::string DownloadsDir(const std::string& install_dir) {
  return path::Join(install_dir, "downloads");
}

// The digest's spelling matters: uppercase hexadecimal would give a different file name for the
// same content.
std::string ArchivePath(const std::string& install_dir, const std::string& digest) {
  return path::Join(DownloadsDir(install_dir), digest + ".zip");
}

std::string ReleasesDir(const std::string& install_dir) {
  return path::Join(install_dir, "releases");
}

std::string BuildsDir(const std::string& install_dir) { return path::Join(install_dir, "builds"); }

std::string BuildRecordPath(const std::string& install_dir, const std::string& build_key) {
  return path::Join(BuildsDir(install_dir), build_key + ".json");
}

std::string BuildDirectoryName(std::string_view suffix) {
  return std::string(kBuildDirectoryPrefix) + std::string(suffix);
}

// Tests the prefix only, so a bare "build-" passes too.
bool HasBuildDirectoryPrefix(std::string_view name) {
  return name.starts_with(kBuildDirectoryPrefix);
}

// Depends on the key alone, so a later attempt at the same build arrives at the same name.
std::string UnfinishedName(const std::string& build_key) {
  return std::string(kUnfinishedPrefix) + build_key;
}

bool IsUnfinishedName(std::string_view name) { return name.starts_with(kUnfinishedPrefix); }

}  // namespace talmora::update
