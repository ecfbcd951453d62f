// Install, reuse, repair and play through the real launcher against a signed loopback
// repository, with a real game program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/launcher_install_fixture.h"
#include "platform/file_lock.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two environments get the same content under different manifests. The second install has to find
// the first one's directory by content and record only its own state.
TEST_F(LauncherInstall, NewInstallThenReuseAcrossEnvironments) {
  auto prod = Publish("prod", "1.0.0", "level one");
  auto installed = Launcher({"-action", "install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_TRUE(installed.out.starts_with("Checking signed release metadata...\nDownloading: "))
      << installed.out;
  // The two files are the game program and data/level.pak. Nothing is copied or kept because no
  // earlier build exists to take them from.
  EXPECT_TRUE(
      installed.out.ends_with("Files fetched: 2, copied: 0, kept: 0\n"
                              "Verifying and installing 1.0.0...\nReady to play: 1.0.0\n"))
      << installed.out;
  auto prod_state = State();
  EXPECT_EQ(prod_state.Current.Manifest, prod);
  EXPECT_FALSE(prod_state.Previous);
  EXPECT_TRUE(fs::exists(Install() + "/builds/" + update::buildKey(prod) + ".json"));
  // Zeroed first, so a failed stat leaves mode 0 and the check below fails instead of reading
  // garbage. The 0777 mask drops the file type bits that st_mode also carries.
  struct stat info {};
  ::stat((Install() + "/releases/" + prod_state.Current.Directory + "/bin/talmora").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto qa = Publish("qa", "1.0.0-qa", "level one");
  // The counter already includes the prod download, so the check compares against this snapshot
  // and not against zero.
  int archive_requests = server_->requests(".zip");
  auto reused = Launcher({"-env", "qa", "-action", "install"});
  ASSERT_EQ(reused.exit_code, 0) << reused.err;
  EXPECT_EQ(reused.out,
            "Checking signed release metadata...\n"
            "Ready to play: 1.0.0-qa (reused installed build)\n");
  EXPECT_EQ(server_->requests(".zip"), archive_requests) << "nothing downloaded";
  auto qa_state = State("qa");
  EXPECT_EQ(qa_state.Current.Directory, prod_state.Current.Directory);
  EXPECT_EQ(qa_state.Current.Manifest, qa);
  // Compares the whole state, previous build included, so a qa install that wrote into prod's
  // record would show.
  EXPECT_EQ(State(), prod_state) << "prod untouched";
}

TEST_F(LauncherInstall, SameContentNewVersionReusesAndGoingBackFindsPrevious) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  auto first = State();

  // The empty string is the default for the extra archive entries, given only to reach the
  // sequence argument. Version and sequence change while the files stay the same.
  Publish("prod", "1.0.1", "level one", "", 2);
  auto relabelled = Launcher({"-action", "install"});
  EXPECT_NE(relabelled.out.find("Ready to play: 1.0.1 (reused installed build)"), std::string::npos)
      << relabelled.out;
  auto second = State();
  EXPECT_EQ(second.Current.Directory, first.Current.Directory);
  ASSERT_TRUE(second.Previous);
  // Current and previous now name one directory and differ only in their manifests. Deleting the
  // previous build's directory at this point would delete the current build too.
  EXPECT_EQ(second.Previous->Directory, first.Current.Directory);
  EXPECT_EQ(second.Previous->Manifest.Version, "1.0.0");

  Publish("prod", "2.0.0", "level two");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  auto third = State();
  EXPECT_NE(third.Current.Directory, first.Current.Directory);

  // At this point current is 2.0.0 and previous is 1.0.1 in the first directory. Installing 1.0.0
  // matches that directory by content, so the two directories swap places.
  Publish("prod", "1.0.0", "level one");  // back to the old build
  auto back = Launcher({"-action", "install"});
  EXPECT_NE(back.out.find("Ready to play: 1.0.0 (reused installed build)"), std::string::npos);
  EXPECT_EQ(State().Current.Directory, first.Current.Directory);
  EXPECT_EQ(State().Previous->Directory, third.Current.Directory);
}

TEST_F(LauncherInstall, RepairAndDamagedInstall) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  auto first = State();
  int archive_requests = server_->requests(".zip");

  // Repair builds a new directory even when nothing is damaged. It takes both files from the
  // intact build, so the archive request count must not move.
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(repaired.out,
            "Checking signed release metadata...\nFiles fetched: 0, copied: 2, kept: 0\n"
            "Verifying and installing 1.0.0...\nReady to play: 1.0.0\n")
      << "the intact build's files are copied, none fetched";
  EXPECT_EQ(server_->requests(".zip"), archive_requests);
  auto second = State();
  EXPECT_NE(second.Current.Directory, first.Current.Directory);
  EXPECT_EQ(second.Previous->Directory, first.Current.Directory);

  // Damages only the current build. The one from before the repair stays whole, which lets the
  // install below switch back to it.
  fs::remove(Install() + "/releases/" + second.Current.Directory + "/data/level.pak");
  auto reinstalled = Launcher({"-action", "install"});
  ASSERT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
  EXPECT_NE(reinstalled.out.find("Installed files need repair...\n"), std::string::npos);
  // The previous build has the same content and still verifies.
  EXPECT_EQ(State().Current.Directory, first.Current.Directory);
}

TEST_F(LauncherInstall, HostileArchiveLeavesNoBuildDirectory) {
  // The fragment starts with a comma because it continues a list of entries. It reaches the
  // archive but not the manifest, so the archive holds a file that the signed metadata does not
  // name.
  Publish("prod", "1.0.0", "level one", R"(,{"name":"bin/evil.so","data":"x"})");
  auto refused = Launcher({"-action", "install"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "ZIP differs from signed manifest: \"bin/evil.so\"\n");
  // Counts only names starting with "build-", so leftovers of the unfinished attempt under another
  // name would not fail this.
  EXPECT_TRUE(BuildDirectories().empty());
  EXPECT_FALSE(fs::exists(Install() + "/installed.json"));
}

TEST_F(LauncherInstall, PlayStartsTheVerifiedGameWithItsEnvironment) {
  auto nothing = Launcher({"-action", "play"});
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_TRUE(nothing.err.starts_with("install the game first: ")) << nothing.err;

  Publish("qa", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-env", "qa", "-action", "install"}).exit_code, 0);
  testing::ProcessOptions options;
  // The inherited variable contradicts -env qa. The log below must show qa and a single entry,
  // which proves the launcher replaces the variable and does not add a second one beside it.
  options.set_env["TALMORA_ENVIRONMENT"] = "prod";
  // Arguments after "--" belong to the game. "--environment" and "-ENV" look like the reserved
  // flags but must pass through unchanged, and "a b" must arrive as one argument.
  auto played =
      Launcher({"-env", "qa", "-action", "play", "--", "--environment", "-ENV", "a b"}, options);
  ASSERT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(played.out,
            "Verifying installed game...\nGame running - close the game before "
            "updating.\nReady to play: 1.0.0\n");
  std::string directory = Install() + "/releases/" + State("qa").Current.Directory;
  // The launcher puts its own --env qa ahead of the player's arguments, starts the game inside the
  // build directory and sends stderr to the same log.
  EXPECT_EQ(platform::ReadFile(Install() + "/game.log").value(),
            "arg: --env\narg: qa\narg: --environment\narg: -ENV\narg: a b\nenv: qa\n"
            "env entries: 1\ncwd: " +
                directory + "\nto stderr\n");

  // One or two dashes and a value joined with "=" are all refused, so a player cannot start the
  // game in an environment other than the one whose build was verified.
  for (std::string reserved : {"--env=qa", "-env", "--talmora-environment=dev"}) {
    auto refused = Launcher({"-env", "qa", "-action", "play", "--", reserved});
    EXPECT_EQ(refused.err,
              "choose the environment in launcher settings or with the launcher's -env flag\n");
  }
  // The game's status 3 appears only in the message; the launcher itself exits with 1.
  testing::ProcessOptions failing;
  failing.set_env["FAKE_GAME_EXIT"] = "3";
  auto crashed = Launcher({"-env", "qa", "-action", "play"}, failing);
  EXPECT_EQ(crashed.exit_code, 1);
  EXPECT_EQ(crashed.err, "game exited: exit status 3 (see game.log)\n");
  EXPECT_EQ(platform::ReadFile(Install() + "/game.log").value(),
            "arg: --env\narg: qa\nenv: qa\nenv entries: 1\ncwd: " + directory + "\nto stderr\n")
      << "only the latest launch";

  std::string edited = directory + "/data/level.pak";
  // The write below needs owner write permission on the installed file.
  fs::permissions(edited, fs::perms::owner_write, fs::perm_options::add);
  // The new text is nine bytes, the same as "level one", so a check of file sizes alone would miss
  // the change.
  testing::WriteFile(edited, "level 0ne");
  auto tampered = Launcher({"-env", "qa", "-action", "play"});
  EXPECT_EQ(tampered.err, "installed game files need repair: data/level.pak\n");
}

TEST_F(LauncherInstall, TerminationSignalsWhilePlayingEndTheGameAndTheLauncher) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // The game, once running, sends the signal to the launcher and then plays on for a minute.
  const struct Case {
    std::string name, signal;
    bool game_ignores_sigterm;
  } cases[] = {
      {"SIGTERM, the game ends when asked", "TERM", false},
      {"Ctrl+C, the game ends when asked", "INT", false},
      {"SIGTERM, the game ignores it and is killed", "TERM", true},
  };
  // The cases share one installation, so each also depends on the previous one having released it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProcessOptions options;
    options.set_env["FAKE_GAME_SIGNAL_PARENT"] = c.signal;
    if (c.game_ignores_sigterm) options.set_env["FAKE_GAME_IGNORE_TERM"] = "1";
    auto played = Launcher({"-action", "play"}, options);
    EXPECT_EQ(played.exit_code, 1);
    EXPECT_EQ(played.err, "game stopped: context canceled\n");
    const std::string log = platform::ReadFile(Install() + "/game.log").value();
    // The fake game logs its process id. Adding 5 skips "pid: ", and stoi stops at the first
    // character that is not a digit.
    const size_t at = log.find("pid: ");
    ASSERT_NE(at, std::string::npos) << log;
    const pid_t game = static_cast<pid_t>(std::stoi(log.substr(at + 5)));
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
    // existing, so the game must have been reaped as well as ended. ESRCH rules out a failure for
    // lack of permission.
    EXPECT_EQ(::kill(game, 0), -1) << "the game outlived the launcher";
    EXPECT_EQ(errno, ESRCH);
    // The installation lock went with the launcher.
    EXPECT_EQ(Launcher({"-action", "play"}).exit_code, 0);
  }
}

// A FIFO where the game's output goes (a user's `mkfifo game.log` to follow it live) must not
// hold the launcher, and the installation lock with it, until somebody reads it.
TEST_F(LauncherInstall, AFifoWhereTheGameLogBelongsEndsThePlayAtOnceAndFreesTheLock) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const std::string game_log = Install() + "/game.log";
  // No game has been played yet, so the log may be missing; fs::remove accepts that, while mkfifo
  // would fail on an existing path.
  fs::remove(game_log);
  ASSERT_EQ(::mkfifo(game_log.c_str(), 0600), 0);
  testing::ProcessOptions guard;
  guard.kill_after = 60s;  // a launcher that waits on the FIFO fails the test
  auto played = Launcher({"-action", "play"}, guard);
  EXPECT_EQ(played.exit_code, 1);
  EXPECT_EQ(played.err, "open " + game_log + ": not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(game_log)) << "left as it was";
  // The test takes the lock itself, which works only if the launcher no longer holds it.
  auto lock = platform::OpenLockFile(Install() + "/launcher.lock");
  ASSERT_TRUE(lock);
  EXPECT_TRUE(platform::Lock(*lock)) << "the installation lock went with the launcher";
  // Given up before the next launch, which needs the lock for itself.
  lock->Reset();

  fs::remove(game_log);
  EXPECT_EQ(Launcher({"-action", "play"}, guard).exit_code, 0);
}

// Both transfers: the whole archive into "downloads", and ranges of it straight into the build.
class KilledAtAnyMoment : public LauncherInstall,
                          public ::testing::WithParamInterface<const char*> {};

// Kills a chain of install attempts at growing delays, each starting from what the last one left
// behind, and checks the recorded state after every kill. A final run without a time limit must
// then complete the update.
TEST_P(KilledAtAnyMoment, LeavesTheOldOrTheNewBuildAndTheNextRunFinishes) {
  // The parameter is a char pointer, so it becomes a string to compare text and not addresses.
  const bool whole_archive = std::string(GetParam()) == "archive";
  // A large archive on a slow server, so that kills land during the download and unpacking.
  std::string data(24 << 20, '\0');
  // The fixed seed gives the same data on every run.
  std::mt19937 noise(7);  // incompressible, so the archive stays as large as the data
  for (char& c : data) c = static_cast<char>(noise());
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // Switched only after 1.0.0 is in place, so the old build arrives by the default transfer in
  // both variants.
  if (whole_archive) UseArchiveTransfer();
  const auto old_state = State();
  auto fresh = Publish("prod", "2.0.0", data);
  const std::string zip = platform::ReadFile(dir_ / "build-2.0.0.zip").value();
  // Atomic because the server's handler sets it while the test body runs on another thread.
  std::atomic<bool> resumed{false};
  // The served path carries the archive's SHA-256 before its name, so it is computed from the very
  // bytes the handler sends.
  server_->Override("/targets/game/builds/" + Sha256Hex(zip) + ".talmora-2.0.0.zip",
                    [&zip, &resumed](const httplib::Request& req, httplib::Response& res) {
                      // Only a range that starts past byte 0 counts as resuming: "bytes=1048576-"
                      // sets the flag, "bytes=0-" does not.
                      if (req.get_header_value("Range").starts_with("bytes=") &&
                          !req.get_header_value("Range").starts_with("bytes=0-")) {
                        resumed = true;
                      }
                      // 256 KiB every 30 ms; the server library cuts out the range asked for.
                      res.set_content_provider(
                          zip.size(), "application/zip",
                          [&zip](size_t at, size_t left, httplib::DataSink& sink) {
                            std::this_thread::sleep_for(30ms);
                            // Sends at most 256 KiB per call. The data alone is 24 MiB, or 96 such
                            // pieces, so one full transfer over a single connection takes at least
                            // 2.9 seconds, longer than the longest delay below.
                            return sink.write(zip.data() + at, std::min<size_t>(256 << 10, left));
                          });
                    });
  for (auto delay : {150ms, 400ms, 700ms, 1000ms, 1300ms, 1600ms, 2000ms}) {
    testing::ProcessOptions options;
    options.kill_after = delay;
    auto killed = Launcher({"-action", "install"}, options);
    // Reading the state is a check too: a missing or half-written state file fails inside the
    // helper.
    auto now = State();
    EXPECT_TRUE(now == old_state || now.Current.Manifest == fresh)
        << "killed after " << delay.count() << " ms: neither the old nor the new build";
  }
  auto finished = Launcher({"-action", "install"});
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_EQ(State().Current.Manifest, fresh);
  // Checked for whole archives only, since fetching by ranges asks for offsets past zero even
  // without an interruption.
  if (whole_archive) {
    EXPECT_TRUE(resumed) << "a later attempt continues the partial archive";
  }
  // However many attempts ran, the build from before the update must remain the previous one, with
  // its program still on disk.
  EXPECT_EQ(State().Previous->Directory, old_state.Current.Directory);
  EXPECT_TRUE(fs::exists(Install() + "/releases/" + old_state.Current.Directory + "/" +
                         old_state.Current.Manifest.Entry));
}

// "archive" rewrites the launcher's configuration; "ranges" keeps the one from SetUp, which names
// no transfer.
INSTANTIATE_TEST_SUITE_P(Transfers, KilledAtAnyMoment, ::testing::Values("archive", "ranges"));

}  // namespace
}  // namespace talmora
