// The package people install: built twice to the same bytes, installed for one user, and the
// real launcher started headless through the real bootstrap against a signed repository.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/launcher_install_fixture.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

using Package = LauncherInstall;

TEST_F(Package, ReproducibleInstallableAndStartsTheLauncherThroughBootstrap) {
  Publish("prod", "1.0.0", "level one");
  const std::string config = dir_ / "launcher.json";
  testing::WriteFile(config, R"({"metadata_url":")" + server_->url() + R"(/metadata",)" +
                                 R"("targets_url":")" + server_->url() + R"(/targets",)" +
                                 R"("trusted_root":"root.json","allow_local_http":true,)" +
                                 R"("install_dir":")" + (dir_ / "game") + R"("})");
  std::vector<std::string> tarballs;
  for (const char* out : {"out1", "out2"}) {
    auto packed = testing::RunProcess(
        TALMORA_SOURCE_DIR "/scripts/package",
        {"--config", config, "--root", repo_.trusted_root(), "--build-dir", TALMORA_BUILD_DIR,
         dir_ / out});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    tarballs.push_back(packed.out.substr(0, packed.out.size() - 1));
  }
  EXPECT_TRUE(fs::path(tarballs[0]).filename().string().starts_with("talmora-launcher-"));
  EXPECT_TRUE(tarballs[0].ends_with("-linux-amd64.tar.gz"));
  EXPECT_EQ(platform::ReadFile(tarballs[0]).value(), platform::ReadFile(tarballs[1]).value());

  fs::create_directories(dir_ / "unpacked");
  ASSERT_EQ(testing::RunProcess("/bin/tar", {"-xzf", tarballs[0], "-C", dir_ / "unpacked"}).exit_code, 0);
  testing::ProcessOptions user;
  user.set_env["XDG_DATA_HOME"] = dir_ / "data";
  auto installed = testing::RunProcess(dir_ / "unpacked/talmora-launcher/install.sh", {}, user);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const std::string home = dir_ / "data/talmora-launcher";
  const std::string desktop =
      platform::ReadFile(dir_ / "data/applications/talmora-launcher.desktop").value();
  EXPECT_NE(desktop.find("Exec=\"" + home + "/bootstrap\""), std::string::npos) << desktop;

  user.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto checked = testing::RunProcess(home + "/bootstrap", {"-action", "check"}, user);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out,
            "Checking signed release metadata...\nAvailable: 1.0.0 (" + kPlatform + ")\n");
  EXPECT_TRUE(fs::exists(home + "/.launcher/boot.lock"));
}

}  // namespace
}  // namespace talmora
