// A publisher rotates every key with talmora-publish; installed launchers follow, and the keys
// that were replaced can no longer get a build installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/launcher_under_test.h"
#include "platform/files.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/served_repo.h"
#include "support/temp_dir.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

const std::string kPublish = TALMORA_PUBLISH_BINARY;

class LauncherKeyRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source_ + "/data");
    fs::copy_file(TALMORA_FAKE_GAME, source_ + "/talmora");
    ASSERT_EQ(Publish({"init", served_}).exit_code, 0);
    fs::create_directories(home_);
    testing::WriteLauncherConfig(home_ + "/launcher.json", repo_.url(),
                                 served_ + "/metadata/1.root.json");
  }

  testing::ProcessResult Publish(const std::vector<std::string>& args) {
    auto result = testing::RunProcess(kPublish, args);
    EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err;
    return result;
  }
  void AddGame(const std::string& repo, const std::string& version) {
    testing::WriteFile(source_ + "/data/level.pak", "level of " + version);
    Publish({"add-game", repo, "--keys", repo + ".keys", "--env", "prod", "--version", version,
             "--entry", "talmora", source_});
  }
  testing::ProcessResult Install() {
    return testing::RunLauncher(kLauncher, home_, {"-action", "install"});
  }

  testing::TempDir dir_;
  testing::ServedRepo repo_{dir_ / "repo"};
  const std::string& served_ = repo_.directory();
  std::string source_ = dir_ / "source";
  std::string home_ = dir_ / "home";
};

TEST_F(LauncherKeyRotation, LaunchersFollowARotationAndTheOldKeysLosePower) {
  AddGame(served_, "1.0.0");
  auto first = Install();
  ASSERT_EQ(first.exit_code, 0) << first.err;

  // Everything the publisher had leaks before the rotation.
  const std::string stolen = dir_ / "stolen";
  fs::copy(served_, stolen, fs::copy_options::recursive);
  fs::copy(served_ + ".keys", stolen + ".keys", fs::copy_options::recursive);

  Publish({"rotate", served_, "--role", "all"});
  AddGame(served_, "2.0.0");
  auto second = Install();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(second.out.ends_with("Ready to play: 2.0.0\n")) << second.out;

  // The thief "rotates" its copy to keys of its own, signed with the old root key, and
  // publishes a build; the launcher is then served the thief's repository.
  Publish({"rotate", stolen, "--role", "all"});
  AddGame(stolen, "6.6.6");
  const std::string cached_root = platform::ReadFile(home_ + "/game/metadata/root.json").value();
  fs::remove_all(served_);
  fs::copy(stolen, served_, fs::copy_options::recursive);
  auto attacked = Install();
  EXPECT_EQ(attacked.exit_code, 1);
  EXPECT_EQ(attacked.err, "release verification: timestamp was signed by 0/1 keys\n");
  EXPECT_EQ(platform::ReadFile(home_ + "/game/metadata/root.json").value(), cached_root);
  auto checked = testing::RunLauncher(kLauncher, home_, {"-action", "check"});
  EXPECT_EQ(checked.exit_code, 1);
  EXPECT_EQ(checked.out.find("6.6.6"), std::string::npos);
}

}  // namespace
}  // namespace talmora
