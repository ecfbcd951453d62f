// Every name the update engine and the launcher use inside an installation directory, and the
// paths built from them. The launcher product's installation directory is the supervisor's state
// directory, where the same names hold (selfupdate/home_layout.h). Pure string work: nothing here
// touches the file system. Safe from any thread.
//
//   launcher.lock                  the installation lock; never deleted
//   launcher.log                   the launcher's log (game product only)
//   game.log                       output of the last game launch
//   settings.json                  the saved environment (game product only)
//   installed.json                 installed state of "prod", and of the launcher product
//   environments/<env>/installed.json   installed state of "qa" and "dev"
//   metadata/                      the TUF client's trusted metadata
//   downloads/<sha256>.zip         release archives, named by the digest of their content
//   releases/build-<suffix>/       one unpacked build each
//   releases/unfinished-<key>/     a build being fetched by range, kept for the next attempt
//   builds/<key>.json              build records (game product only)
#pragma once

#include <string>
#include <string_view>

#include "release/environment.h"

namespace talmora::update {

inline constexpr std::string_view kBuildDirectoryPrefix = "build-";
inline constexpr std::string_view kUnfinishedPrefix = "unfinished-";

std::string InstallLockPath(const std::string& install_dir);
std::string LauncherLogPath(const std::string& install_dir);
std::string GameLogPath(const std::string& install_dir);
std::string SettingsPath(const std::string& install_dir);

// The installed state at the top of the directory: "prod"'s, and the launcher product's.
std::string InstalledStatePath(const std::string& install_dir);
// The installed state of another environment, in a folder of its own.
std::string EnvironmentStatePath(const std::string& install_dir, release::Environment environment);

std::string MetadataDir(const std::string& install_dir);
std::string DownloadsDir(const std::string& install_dir);
// The release archive whose SHA-256 is `digest` (lowercase hexadecimal).
std::string ArchivePath(const std::string& install_dir, const std::string& digest);
std::string ReleasesDir(const std::string& install_dir);
std::string BuildsDir(const std::string& install_dir);
std::string BuildRecordPath(const std::string& install_dir, const std::string& build_key);

// "build-" and the suffix: the name, not the path, of a build directory under "releases".
std::string BuildDirectoryName(std::string_view suffix);
bool HasBuildDirectoryPrefix(std::string_view name);

// "unfinished-" and the build key: never a valid build directory name.
std::string UnfinishedName(const std::string& build_key);
bool IsUnfinishedName(std::string_view name);

}  // namespace talmora::update
