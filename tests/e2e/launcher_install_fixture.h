// A launcher home beside a signed loopback repository built by @tufjs/models, with helpers that
// publish real builds of the fake game and read back what the launcher installed. The launcher,
// the game and their platform are those under test (launcher_under_test.h; the game from
// TALMORA_GAME_UNDER_TEST when it is another platform's).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "e2e/launcher_under_test.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/manifest.h"
#include "support/game_build.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tuf_repo.h"
#include "update/engine.h"
#include "update/state.h"

namespace talmora {

inline const std::string kGame = UnderTest("TALMORA_GAME_UNDER_TEST", TALMORA_FAKE_GAME);

// The installed state of `environment` as the launcher under test wrote it. Read as it is
// written, not as this machine's engine reads it, which takes only its own platform's builds.
inline update::State InstalledState(const std::string& install_dir,
                                    const std::string& environment = "prod") {
  const std::string path = update::StatePathFor(install_dir, update::Product::kGame,
                                                release::ParseEnvironment(environment).value());
  auto text = platform::ReadFile(path);
  EXPECT_TRUE(text) << path << ": " << text.error().message();
  auto value = update::DecodeState(text.value_or(""));
  EXPECT_TRUE(value) << path << ": " << value.error().message();
  return value.value_or(update::State{});
}

class LauncherInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(repo_.directory());
    std::filesystem::create_directories(home_);
    repo_.Apply(R"([{"op":"init"}])");
    server_ = std::make_unique<testing::TestServer>(repo_.directory());
    testing::WriteLauncherConfig(home_ + "/launcher.json", server_->url(), repo_.trusted_root());
  }

  // Publishes a build of the fake game plus `data` as data/level.pak for `environment`.
  // Returns its manifest. `extra_zip_entries` go into the archive only.
  release::Manifest Publish(const std::string& environment, const std::string& version,
                            const std::string& data, const std::string& extra_zip_entries = "",
                            int64_t sequence = 0) {
    testing::GameBuildContent content;
    content.game = kGame;
    content.target_platform = kPlatform;
    content.data = {{"data/level.pak", data}};
    content.extra_zip_entries = extra_zip_entries;
    auto build = testing::MakeGameBuild(dir_.path(), version, content);
    build.manifest.Environment = environment;
    build.manifest.Sequence = sequence;
    testing::PublishGameBuild(repo_, environment, build.manifest, build.archive_file);
    return build.manifest;
  }

  testing::ProcessResult Launcher(std::vector<std::string> args,
                                  testing::ProcessOptions options = {}) {
    return RunLauncherUnderTest(home_, std::move(args), std::move(options));
  }
  update::State State(const std::string& environment = "prod") {
    return InstalledState(Install(), environment);
  }
  // The build directories under releases (not the unfinished one of an interrupted attempt).
  std::vector<std::string> BuildDirectories() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Install() + "/releases")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Install() + "/releases")) {
      if (entry.path().filename().string().starts_with("build-"))
        names.push_back(entry.path().filename());
    }
    return names;
  }
  // The launcher downloads whole archives into "downloads" before unpacking them.
  void UseArchiveTransfer() {
    testing::WriteLauncherConfig(home_ + "/launcher.json", server_->url(), repo_.trusted_root(),
                                 R"(,"transfer":"archive")");
  }
  std::string Install() const { return home_ + "/game"; }

  testing::TempDir dir_;
  testing::TufRepo repo_{dir_ / "repo"};
  std::string home_ = dir_ / "home";
  std::unique_ptr<testing::TestServer> server_;
};

}  // namespace talmora
