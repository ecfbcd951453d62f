// Links planted in the installation directory, by anything else that can write there, never
// send one of the launcher's writes elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/launcher_install_fixture.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

using LauncherLinks = LauncherInstall;

// Runs one table of cases through a single test. Each round empties the installation directory,
// optionally installs the build, plants one symbolic link to `outside`, runs the launcher, and
// then checks its exit code and error text, what the link points to, and the planted path itself.
// The build is published once before the loop, and its digest and manifest turn the placeholder
// entries into real paths. A case ends either with the link gone and the build installed, or with
// a refusal that names the path.
enum class Planted { kLinkToFile, kDanglingLink, kLinkToDirectory };

struct LinkCase {
  std::string name;
  // Below the installation directory; "ARCHIVE" is downloads/<digest>.zip, "UNFINISHED/" the
  // unfinished directory of the build.
  std::string entry;
  Planted planted;
  // Zero for a directory or a dangling link, where no outside file is written.
  size_t outside_size;  // of the outside file the link points to
  bool install_first;
  std::vector<std::string> action;
  int exit_code;
  std::string error;  // expected on standard error after "<installation>/<entry>: "
};

TEST_F(LauncherLinks, NoWriteFollowsALinkPlantedInTheInstallation) {
  const auto manifest = Publish("prod", "1.0.0", "level one");
  const std::string digest = Sha256Hex(platform::ReadFile(dir_ / "build-1.0.0.zip").value());
  const std::string refused = "refusing to write through a symbolic link\n";
  const std::vector<LinkCase> cases = {
      {"archive to a large file",
       "ARCHIVE",
       Planted::kLinkToFile,
       200'000,
       false,
       {"-action", "install"},
       0,
       ""},
      {"archive to a small file",
       "ARCHIVE",
       Planted::kLinkToFile,
       1'000,
       false,
       {"-action", "install"},
       0,
       ""},
      {"dangling archive",
       "ARCHIVE",
       Planted::kDanglingLink,
       0,
       false,
       {"-action", "install"},
       0,
       ""},
      {"game log", "game.log", Planted::kLinkToFile, 500, true, {"-action", "play"}, 1, refused},
      {"launcher log",
       "launcher.log",
       Planted::kLinkToFile,
       500,
       true,
       {"-action", "check"},
       1,
       refused},
      {"dangling lock",
       "launcher.lock",
       Planted::kDanglingLink,
       0,
       false,
       {"-action", "check"},
       1,
       refused},
      {"releases",
       "releases",
       Planted::kLinkToDirectory,
       0,
       false,
       {"-action", "install"},
       1,
       refused},
      {"downloads",
       "downloads",
       Planted::kLinkToDirectory,
       0,
       false,
       {"-action", "install"},
       1,
       refused},
      {"inside an unfinished build",
       "UNFINISHED/data",
       Planted::kLinkToDirectory,
       0,
       false,
       {"-action", "install"},
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the tree deletes the previous round's link itself, without following it to
    // `outside`.
    fs::remove_all(Install());
    // A link where the archive goes matters only to a launcher that downloads whole archives.
    if (c.entry == "ARCHIVE") {
      UseArchiveTransfer();
    } else {
      // Written again each round so that no setting from an earlier archive case carries over.
      testing::WriteLauncherConfig(home_ + "/launcher.json", server_->url(), repo_.trusted_root());
    }
    const fs::path outside = dir_ / "outside";
    // The previous round may have left a file or a folder here; a dangling link needs nothing at
    // all, and the directory case needs an empty one.
    fs::remove_all(outside);
    if (c.install_first) {
      auto installed = Launcher({"-action", "install"});
      ASSERT_EQ(installed.exit_code, 0) << installed.err;
    }
    std::string entry = c.entry == "ARCHIVE" ? "downloads/" + digest + ".zip" : c.entry;
    if (entry.starts_with("UNFINISHED/")) {
      // "UNFINISHED" has ten letters, so substr(10) keeps the slash: "UNFINISHED/data" becomes
      // "releases/unfinished-<key>/data".
      entry = "releases/unfinished-" + update::buildKey(manifest) + entry.substr(10);
    }
    const fs::path planted = fs::path(Install()) / entry;
    fs::create_directories(planted.parent_path());
    // After an install a real log stands here, and create_symlink fails on a path that exists;
    // where nothing exists, remove does nothing.
    fs::remove(planted);
    const std::string content(c.outside_size, 'o');
    switch (c.planted) {
      case Planted::kLinkToFile: testing::WriteFile(outside, content); break;
      case Planted::kLinkToDirectory: fs::create_directories(outside); break;
      case Planted::kDanglingLink: break;
    }
    fs::create_symlink(outside, planted);

    auto result = Launcher(c.action);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.error.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_TRUE(result.err.ends_with(planted.string() + ": " + c.error)) << result.err;
    }
    switch (c.planted) {
      case Planted::kLinkToFile: EXPECT_EQ(platform::ReadFile(outside).value(), content); break;
      case Planted::kLinkToDirectory: EXPECT_TRUE(fs::is_empty(outside)); break;
      // Still missing, so no write created a file through the link.
      case Planted::kDanglingLink: EXPECT_FALSE(fs::exists(fs::symlink_status(outside))); break;
    }
    if (c.exit_code == 0 && c.entry.starts_with("UNFINISHED/")) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the link went with the cleaning";
      EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
    } else if (c.exit_code == 0) {
      // symlink_status looks at the path itself; is_regular_file on the bare path would follow a
      // surviving link and pass.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted))) << "the link was replaced";
      EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
    }
  }
}

}  // namespace
}  // namespace talmora
