// The supervisor's home is read by every launcher build, shipped or staged, old or new: its
// names are written out here, not derived.
#include "selfupdate/home_layout.h"

#include <gtest/gtest.h>

#include "update/install_layout.h"

namespace talmora::selfupdate {
namespace {

TEST(HomeLayout, EveryPathByName) {
  const std::string home = "/h";
  const std::string token(32, 'f');
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"configuration", LauncherConfigPath(home), "/h/launcher.json"},
      {"shipped build", ShippedBuildDir(home), "/h/app"},
      {"shipped manifest", BundleManifestPath(home), "/h/app/bundle.json"},
      {"state directory", StateDir(home), "/h/.launcher"},
      {"staged builds", StagedBuildsDir(home), "/h/.launcher/releases"},
      {"supervisor lock", BootLockPath(home), "/h/.launcher/boot.lock"},
      {"checkpoint", CheckpointPath(home), "/h/.launcher/confirmed.json"},
      {"failure set", FailureSetPath(home), "/h/.launcher/failed.json"},
      {"attempt", AttemptPath(home), "/h/.launcher/attempt.json"},
      {"suspects", SuspectsPath(home), "/h/.launcher/suspect.json"},
      {"health folder", HealthDir(home), "/h/.launcher/health"},
      {"health file", HealthPath(home, token), "/h/.launcher/health/" + token},
      // The launcher product is installed into the state directory under the engine's names.
      {"launcher's installed state", update::InstalledStatePath(StateDir(home)),
       "/h/.launcher/installed.json"},
      {"launcher's lock", update::InstallLockPath(StateDir(home)), "/h/.launcher/launcher.lock"},
      {"trailing slash", BootLockPath("/h/"), "/h/.launcher/boot.lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.what;
  EXPECT_STREQ(kBundleManifestName, "bundle.json");
}

}  // namespace
}  // namespace talmora::selfupdate
