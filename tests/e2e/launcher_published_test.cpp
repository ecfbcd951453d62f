// The launcher against a repository that talmora-publish made and serves, as a publisher runs
// them: a build of the game for the platform under test (launcher_under_test.h) installed,
// updated by ranges, repaired and played. The windows tree runs these against launcher.exe.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/launcher_install_fixture.h"
#include "support/noise.h"
#include "update/verify.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

// Publishes builds with the real publishing program, serves them from a child process on a
// loopback port, and runs the launcher against that server. Both versions are built from the same
// source folder, so files that are not rewritten between them stay identical, and the expected
// fetch and copy counts follow from that. The test carries one installation through install,
// update, damage, repair and play, so each step depends on the state the step before it left.
const std::string kPublish = TALMORA_PUBLISH_BINARY;

class LauncherPublished : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source_ + "/bin");
    fs::create_directories(source_ + "/data");
    fs::create_directories(home_);
    fs::copy_file(kGame, source_ + "/" + Entry());
    // Nine files, f00 to f08, of 64 << 10 = 65,536 bytes each; with the game program they make the
    // ten files that the launcher's output counts.
    for (int i = 0; i < 9; ++i) {
      testing::WriteFile(source_ + "/data/f0" + std::to_string(i) + ".pak",
                         testing::Noise(64 << 10));
    }
    auto init = testing::RunProcess(kPublish, {"init", repo_});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    const int port = testing::FreeLoopbackPort();
    // The thread stays in RunProcess while the server runs; kill_when reads stop_, which is how
    // TearDown ends it.
    serving_ = std::jthread([this, port] {
      testing::ProcessOptions options;
      options.kill_when = [this] { return stop_.load(); };
      testing::RunProcess(kPublish, {"serve", repo_, "--port", std::to_string(port)}, options);
    });
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    // The server needs a moment to listen. Any HTTP answer ends the wait; after 100 failed tries,
    // with 50 ms between them, the set-up goes on and the launcher steps fail instead.
    for (int i = 0; i < 100 && !client.Get("/metadata/timestamp.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    testing::WriteLauncherConfig(home_ + "/launcher.json", url, repo_ + "/metadata/1.root.json");
  }
  // The flag must be set before the join, or the join would wait for a server that nothing ends.
  // The thread is not joinable when SetUp stopped at a failed init, because TearDown runs even
  // then.
  void TearDown() override {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }

  static std::string Entry() { return testing::GameEntry(kPlatform); }
  // A failed assertion here returns only from this helper, and the test goes on to its next step.
  void AddGame(const std::string& version, const std::string& sequence) {
    auto added = testing::RunProcess(
        kPublish, {"add-game", repo_, "--env", "prod", "--version", version, "--sequence", sequence,
                   "--platform", kPlatform, "--entry", Entry(), source_});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  testing::ProcessResult Launcher(std::vector<std::string> args,
                                  testing::ProcessOptions options = {}) {
    return RunLauncherUnderTest(home_, std::move(args), std::move(options));
  }
  update::State State() { return InstalledState(home_ + "/game"); }
  // Reads the state again on each call, so after an update the path is that of the new build.
  std::string Current() { return home_ + "/game/releases/" + State().Current.Directory; }

  testing::TempDir dir_;
  std::string repo_ = dir_ / "repo";
  std::string source_ = dir_ / "source";
  std::string home_ = dir_ / "home";
  std::atomic<bool> stop_{false};
  // Declared last so that it is destroyed, and therefore joined, before the flag and the paths
  // that its lambda uses.
  std::jthread serving_;
};

TEST_F(LauncherPublished, InstallsUpdatesByRangesRepairsAndPlaysTheBuildOfItsPlatform) {
  AddGame("1.0.0", "1");
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_TRUE(
      installed.out.ends_with("Files fetched: 10, copied: 0, kept: 0\n"
                              "Verifying and installing 1.0.0...\nReady to play: 1.0.0\n"))
      << installed.out;
  EXPECT_EQ(State().Current.Manifest.Platform, kPlatform);
  EXPECT_EQ(State().Current.Manifest.Entry, Entry());

  // One file changed: the update fetches that one by range and copies the rest.
  testing::WriteFile(source_ + "/data/f04.pak", testing::Noise(64 << 10));
  AddGame("1.1.0", "2");
  auto updated = Launcher({"-action", "install"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_TRUE(
      updated.out.ends_with("Files fetched: 1, copied: 9, kept: 0\n"
                            "Verifying and installing 1.1.0...\nReady to play: 1.1.0\n"))
      << updated.out;
  const auto state = State();
  EXPECT_EQ(state.Current.Manifest.Version, "1.1.0");
  ASSERT_TRUE(state.Previous);
  EXPECT_EQ(state.Previous->Manifest.Version, "1.0.0");

  // A damaged file that only this build has: play refuses the build, repair fetches that file
  // alone and copies the others.
  const std::string damaged = Current() + "/data/f04.pak";
  // Adds only the owner's write bit, so the overwrite below works even if the file was installed
  // read-only.
  fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
  testing::WriteFile(damaged, "damaged");
  auto refused = Launcher({"-action", "play"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "installed game files need repair: data/f04.pak\n");
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_TRUE(
      repaired.out.ends_with("Files fetched: 1, copied: 9, kept: 0\n"
                             "Verifying and installing 1.1.0...\nReady to play: 1.1.0\n"))
      << repaired.out;
  // Checks the files on disk directly, apart from what the launcher reported.
  EXPECT_TRUE(update::verify(home_ + "/game/releases", State().Current));

  // The game gets its arguments as given, spaces, quotes and backslashes included, and the
  // launcher's environment name over the one it inherits.
  testing::ProcessOptions options;
  options.set_env["TALMORA_ENVIRONMENT"] = "qa";
  // The hard cases for command-line quoting on Windows: a backslash at the end of an argument,
  // backslashes right before a quote, and an empty argument, which must still arrive as its own
  // "arg: " line.
  auto played = Launcher(
      {"-action", "play", "--", "a b", "say \"hi\"", "dir\\", "back\\\\\"slash", ""}, options);
  ASSERT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(played.out,
            "Verifying installed game...\nGame running - close the game before updating.\n"
            "Ready to play: 1.1.0\n");
  const std::string log =
      LinesEndingInNewline(platform::ReadFile(home_ + "/game/game.log").value());
  // The launcher's own "--env prod" comes before the player's arguments. One environment entry
  // with the value prod shows that the inherited qa was replaced, not joined by a second entry.
  EXPECT_TRUE(
      log.starts_with("arg: --env\narg: prod\narg: a b\narg: say \"hi\"\narg: dir\\\n"
                      "arg: back\\\\\"slash\narg: \nenv: prod\nenv entries: 1\ncwd: "))
      << log;
  EXPECT_TRUE(log.ends_with("to stderr\n")) << log;

  testing::ProcessOptions failing;
  failing.set_env["FAKE_GAME_EXIT"] = "3";
  auto crashed = Launcher({"-action", "play"}, failing);
  // The launcher exits with its own code 1; the game's status 3 appears only in the message.
  EXPECT_EQ(crashed.exit_code, 1);
  EXPECT_EQ(crashed.err, "game exited: exit status 3 (see game.log)\n");
}

}  // namespace
}  // namespace talmora
