// The installation directory's names are a contract with every installation already on disk
// and with the tools that look into one: they are written out here, not derived.
#include "update/install_layout.h"

#include <gtest/gtest.h>

#include "update/engine.h"

namespace talmora::update {
namespace {

TEST(InstallLayout, EveryPathByName) {
  const std::string dir = "/i";
  const std::string key(64, 'a');
  const std::string digest(64, 'b');
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"installation lock", InstallLockPath(dir), "/i/launcher.lock"},
      {"launcher log", LauncherLogPath(dir), "/i/launcher.log"},
      {"game log", GameLogPath(dir), "/i/game.log"},
      {"saved environment", SettingsPath(dir), "/i/settings.json"},
      {"installed state", InstalledStatePath(dir), "/i/installed.json"},
      {"qa state", EnvironmentStatePath(dir, release::Environment::kQa),
       "/i/environments/qa/installed.json"},
      {"dev state", EnvironmentStatePath(dir, release::Environment::kDev),
       "/i/environments/dev/installed.json"},
      {"metadata", MetadataDir(dir), "/i/metadata"},
      {"downloads", DownloadsDir(dir), "/i/downloads"},
      {"archive", ArchivePath(dir, digest), "/i/downloads/" + digest + ".zip"},
      {"releases", ReleasesDir(dir), "/i/releases"},
      {"build records", BuildsDir(dir), "/i/builds"},
      {"build record", BuildRecordPath(dir, key), "/i/builds/" + key + ".json"},
      {"build directory", BuildDirectoryName("3f9a"), "build-3f9a"},
      {"unfinished directory", UnfinishedName(key), "unfinished-" + key},
      // Paths are cleaned as they are joined: a trailing slash changes nothing.
      {"trailing slash", ReleasesDir("/i/"), "/i/releases"},
      // The per-environment rule is the engine's: the launcher product keeps its state at the top.
      {"prod through the engine", StatePathFor(dir, Product::kGame, release::Environment::kProd),
       "/i/installed.json"},
      {"launcher through the engine",
       StatePathFor(dir, Product::kLauncher, release::Environment::kQa), "/i/installed.json"},
      {"qa through the engine", StatePathFor(dir, Product::kGame, release::Environment::kQa),
       "/i/environments/qa/installed.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.what;
}

// Names read back from the directory: what each recognises, and that an unfinished directory
// can never pass for a build.
TEST(InstallLayout, NamesReadBack) {
  struct Case {
    std::string name;
    bool build_prefix, unfinished, valid_build;
  } cases[] = {
      {"build-3f9a", true, false, true},
      {"build-", true, false, true},
      {"Build-3f9a", false, false, false},
      {"unfinished-" + std::string(64, 'a'), false, true, false},
      {UnfinishedName("build-1"), false, true, false},
      {"unfinished", false, false, false},
      {"installed.json", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasBuildDirectoryPrefix(c.name), c.build_prefix) << c.name;
    EXPECT_EQ(IsUnfinishedName(c.name), c.unfinished) << c.name;
    EXPECT_EQ(validDirectory(c.name), c.valid_build) << c.name;
  }
}

}  // namespace
}  // namespace talmora::update
