// Every name inside the supervisor's home (the folder of `bootstrap`), and the paths built from
// them. Pure string work: nothing here touches the file system. Safe from any thread.
//
//   launcher.json                    the configuration handed to every launcher build
//   app/                             the launcher build shipped with `bootstrap`
//   app/bundle.json                  its manifest, bound to `bootstrap` by its digest
//   .launcher/                       the state directory; also the launcher product's
//                                    installation directory (update/install_layout.h)
//   .launcher/boot.lock              held by the supervisor for its whole run
//   .launcher/confirmed.json         the checkpoint: the last build that came up
//   .launcher/failed.json            builds never to start again
//   .launcher/attempt.json           the build started and not yet confirmed
//   .launcher/suspect.json           builds held back during this run
//   .launcher/health/<token>         a launcher's health confirmation
//   .launcher/releases/build-...     launcher builds staged by the self-update check
#pragma once

#include <string>

#include "release/manifest.h"

namespace talmora::selfupdate {

using release::kBundleManifestName;

std::string LauncherConfigPath(const std::string& home);
std::string ShippedBuildDir(const std::string& home);
std::string BundleManifestPath(const std::string& home);

std::string StateDir(const std::string& home);
// Where the self-update check stages launcher builds: the state directory's "releases".
std::string StagedBuildsDir(const std::string& home);
std::string BootLockPath(const std::string& home);
std::string CheckpointPath(const std::string& home);
std::string FailureSetPath(const std::string& home);
std::string AttemptPath(const std::string& home);
std::string SuspectsPath(const std::string& home);
std::string HealthDir(const std::string& home);
// The health file of the start whose ready token is `token`.
std::string HealthPath(const std::string& home, const std::string& token);

}  // namespace talmora::selfupdate
