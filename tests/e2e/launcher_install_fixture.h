// A launcher home beside a signed loopback repository built by @tufjs/models, with helpers that
// publish real builds of the fake game and read back what the launcher installed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/manifest.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/tuf_repo.h"
#include "update/engine.h"
#include "update/state.h"

namespace talmora {

inline const std::string kLauncher = TALMORA_LAUNCHER_BINARY;
inline const std::string kGame = TALMORA_FAKE_GAME;
inline const std::string kPlatform(platform::kHostPlatform);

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
    std::string level = dir_ / ("level-" + Sha256Hex(data).substr(0, 8));
    testing::WriteFile(level, data);
    release::Manifest m;
    m.Environment = environment;
    m.Sequence = sequence;
    m.Schema = 1;
    m.Version = version;
    m.Platform = kPlatform;
    m.Archive = "game/builds/talmora-" + version + ".zip";
    m.Entry = "bin/talmora";
    std::string game = platform::ReadFile(kGame).value();
    m.Files = {{"bin/talmora", {static_cast<int64_t>(game.size()), Sha256Hex(game)}},
               {"data/level.pak", {static_cast<int64_t>(data.size()), Sha256Hex(data)}}};
    std::string zip = dir_ / ("build-" + version + ".zip");
    auto made = testing::RunProcess(
        "/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/make-zip.py", zip,
                         R"([{"name":"bin/talmora","file":")" + kGame +
                             R"("},{"name":"data/level.pak","file":")" + level + R"("})" +
                             extra_zip_entries + "]"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::string manifest_file = dir_ / "manifest.json";
    testing::WriteFile(manifest_file, release::EncodeManifest(m));
    std::string directory = environment == "prod" || environment.empty() ? "game" : "game/" + environment;
    repo_.Apply(R"([{"op":"target","path":")" + directory + "/" + kPlatform + R"(.json","file":")" +
                manifest_file + R"("},{"op":"target","path":")" + m.Archive + R"(","file":")" + zip +
                R"("},{"op":"publish"}])");
    return m;
  }

  testing::ProcessResult Launcher(std::vector<std::string> args,
                                  testing::ProcessOptions options = {}) {
    return testing::RunLauncher(kLauncher, home_, std::move(args), std::move(options));
  }
  update::State State(const std::string& environment = "prod") {
    update::Engine engine;
    engine.Config.InstallDir = Install();
    engine.Environment = environment;
    auto value = engine.readState();
    EXPECT_TRUE(value) << value.error().message();
    return value.value_or(update::State{});
  }
  // The build directories under releases (not the unfinished one of an interrupted attempt).
  std::vector<std::string> BuildDirectories() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Install() + "/releases")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Install() + "/releases")) {
      if (entry.path().filename().string().starts_with("build-")) names.push_back(entry.path().filename());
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
