// The launcher's self-update check against a real signed repository made with talmora-publish,
// served over loopback HTTP, staging into a supervisor home; and the health confirmation.
#include "selfupdate/manager.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config/config.h"
#include "platform/file_lock.h"
#include "selfupdate/launcher_home.h"
#include "selfupdate/ready.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/test_server.h"
#include "update/launcher_verification.h"

namespace talmora::selfupdate {
namespace {

namespace fs = std::filesystem;

// Drives the launcher's half of self-update: deciding on an offered build, staging it, and
// confirming a healthy start. AcceptLauncher is tried alone from a table. The ManagerCheck tests
// publish builds into a repository served by TestServer, call Check, and judge it by the returned
// version, the number of archive requests and installed.json. Check and the supervisor meet in
// files under .launcher, so the tests play the supervisor by writing its records by hand before a
// call. The ReadyConfirmation tests hand over the home and the token through the environment and
// look at what lands in the health folder.
release::Manifest Offered(int64_t sequence, const std::string& archive) {
  release::Manifest m;
  m.Sequence = sequence;
  m.Archive = archive;
  return m;
}

// The offered sequence must exceed both the running one and the highest confirmed one, and its key
// must not be true in the failure set. With 7 running and 12 confirmed, 13 passes the sequence
// test, but "13:launcher/a.zip" is recorded true and is refused, while "13:launcher/b.zip" is a
// different key and passes.
TEST(AcceptLauncher, NewerThanTheRunningBuildAndEveryConfirmedOneAndNotFailed) {
  const FailureSet failed{{"13:launcher/a.zip", true}, {"14:launcher/a.zip", false}};
  struct Case {
    int64_t running;
    int64_t highest_confirmed;
    int64_t offered;
    std::string archive;
    bool accepted;
  } cases[] = {
      {7, 12, 12, "launcher/a.zip", false},  // superseded by a confirmed build
      {7, 12, 13, "launcher/a.zip", false},  // seen failing
      {7, 12, 13, "launcher/b.zip", true},   // same sequence, other archive
      {7, 12, 14, "launcher/a.zip", true},   // false in the failure set is not failed
      {7, 0, 7, "launcher/a.zip", false},    // the running build itself
      {7, 0, 8, "launcher/a.zip", true},
      {20, 12, 15, "launcher/a.zip", false},  // older than the running build
  };
  for (const auto& c : cases) {
    // Good stays unset, so the verdict can come from Highest alone.
    Checkpoint checkpoint;
    checkpoint.Highest = c.highest_confirmed;
    EXPECT_EQ(AcceptLauncher(Offered(c.offered, c.archive), c.running, checkpoint, failed),
              c.accepted)
        << c.offered << ":" << c.archive;
  }
}

// Members are destroyed in reverse order, so the server goes away before dir_, which holds the
// repository it serves.
class ManagerCheck : public ::testing::Test {
 protected:
  // The order matters: init creates the repository that the server is given and that the
  // configuration points into, and the server must exist before its url can be written to the
  // configuration.
  void SetUp() override {
    ASSERT_EQ(Publish({"init", repo_}).exit_code, 0);
    server_ = std::make_unique<testing::TestServer>(repo_);
    const std::string config_file = dir_ / "launcher.json";
    testing::WriteLauncherConfig(config_file, server_->url(), repo_ + "/metadata/1.root.json");
    manager_.Home = home_.home();
    // The running build's sequence; the tests publish 13, which is newer.
    manager_.Sequence = 7;
    manager_.Config = config::LoadConfig(config_file).value();
  }
  // A failed publish is reported here with the tool's error output, but the test goes on; SetUp
  // therefore asserts on the returned exit code as well.
  testing::ProcessResult Publish(const std::vector<std::string>& args) {
    auto result = testing::RunProcess(TALMORA_PUBLISH_BINARY, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result;
  }
  // Publishes a launcher build (of the stand-in; it is never started here).
  release::Manifest PublishBuild(const std::string& version, int64_t sequence) {
    // Built under dir_, outside the home, so nothing counts as staged until Check puts it there.
    // The manifest returned at the end is the one computed from these files, ready to compare with
    // what Check stored.
    auto build = home_.MakeBuild(dir_ / ("source-" + version), version, sequence);
    fs::remove(build.Directory + "/stand-in.conf");  // a launcher build has two files
    Publish({"add-launcher", repo_, "--version", version, "--sequence", std::to_string(sequence),
             build.Directory});
    return build.Manifest;
  }
  // MakeBuild names archives launcher/talmora-launcher-VERSION.zip, so this text tells archive
  // downloads from metadata requests.
  int ArchiveRequests() const { return server_->requests("talmora-launcher-"); }

  testing::TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::string repo_ = dir_ / "repo";
  testing::LauncherHome home_;
  std::unique_ptr<testing::TestServer> server_;
  Manager manager_;
};

TEST_F(ManagerCheck, StagesANewerBuildOnceAndFindsItAgainWithoutDownloading) {
  auto offered = PublishBuild("1.3.0", 13);
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "1.3.0");
  EXPECT_EQ(ArchiveRequests(), 1);
  auto state = update::DecodeState(platform::ReadFile(home_.state("installed.json")).value());
  ASSERT_TRUE(state) << state.error().message();
  // The prefix is required: validCandidate refuses a folder in releases without it.
  EXPECT_TRUE(state->Current.Directory.starts_with("build-"));
  EXPECT_EQ(state->Current.Manifest, offered);
  // The unpacked files are checked against the published manifest, not just the record that names
  // them.
  EXPECT_TRUE(update::VerifyLauncher(home_.state("releases/" + state->Current.Directory), offered));

  // Still intact: nothing is downloaded, and the offer stands.
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "1.3.0");
  EXPECT_EQ(ArchiveRequests(), 1);
  // The supervisor's records are read, never written.
  EXPECT_FALSE(fs::exists(home_.state("confirmed.json")));
  EXPECT_FALSE(fs::exists(home_.state("failed.json")));
}

TEST_F(ManagerCheck, TheSupervisorsRecordsDecideWhatIsStaged) {
  auto offered = PublishBuild("1.3.0", 13);
  // Sequence and archive joined by a colon: "13:launcher/talmora-launcher-1.3.0.zip".
  const std::string key = candidateKey(offered);
  // Confirmed 13 already, or seen 13 fail: nothing newer, nothing fetched.
  testing::WriteFile(home_.state("confirmed.json"), EncodeCheckpoint({13, {}}));
  // 13 is not above the confirmed 13. An empty version with no error means there is nothing to
  // offer.
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "");
  // Each record is removed before the next is written, so every refusal has a single cause.
  fs::remove(home_.state("confirmed.json"));
  testing::WriteFile(home_.state("failed.json"), EncodeFailureSet({{key, true}}));
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "");
  // Held back by the supervisor while this launcher, its fallback, shows whether 13 was at fault.
  fs::remove(home_.state("failed.json"));
  testing::WriteFile(home_.state("suspect.json"), EncodeFailureSet({{key, true}}));
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "");
  fs::remove(home_.state("suspect.json"));
  // Has to be tested before the null case below, which does download and stage the build.
  EXPECT_EQ(ArchiveRequests(), 0);
  EXPECT_FALSE(fs::exists(home_.state("installed.json")));
  testing::WriteFile(home_.state("failed.json"), EncodeFailureSet({{key, true}}));

  // A null failure set is empty for the check.
  testing::WriteFile(home_.state("failed.json"), " null\n");
  // DecodeFailureSet refuses a bare null, so the check is more lenient here than the supervisor,
  // which ends its run on one.
  EXPECT_EQ(manager_.Check(Context::Background()).value(), "1.3.0");

  testing::WriteFile(home_.state("failed.json"), "[1]");
  // A failure record of the wrong type is an error, not an empty set, even though 1.3.0 is already
  // staged by now.
  EXPECT_FALSE(manager_.Check(Context::Background()));
  // One byte over the limit. Blanks are no valid record either, so the message shows that the size
  // is tested first.
  testing::WriteFile(home_.state("failed.json"), std::string(kMaxRecordBytes + 1, ' '));
  EXPECT_EQ(manager_.Check(Context::Background()).error().message(),
            "launcher state exceeds limit");
}

// A check that cannot finish stages nothing and says why: while another check holds the
// staging lock, and when the repository does not answer.
TEST_F(ManagerCheck, ACheckThatFailsStagesNothing) {
  PublishBuild("1.3.0", 13);
  {
    // The lock lives as long as this block. The second half needs it released, or Check would fail
    // on the lock again instead of on the repository.
    auto held = platform::OpenLockFile(home_.state("launcher.lock"));
    ASSERT_TRUE(held && platform::Lock(*held));
    auto locked = manager_.Check(Context::Background());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "another launcher operation or launched game is running");
  }
  server_->Override("/metadata/timestamp.json",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  auto unanswered = manager_.Check(Context::Background());
  ASSERT_FALSE(unanswered);
  // Just the prefix is fixed: it tells a repository failure from a local one such as the lock.
  EXPECT_TRUE(unanswered.error().message().starts_with("release verification: "))
      << unanswered.error().message();
  EXPECT_EQ(ArchiveRequests(), 0);
  EXPECT_FALSE(fs::exists(home_.state("installed.json")));
}

TEST_F(ManagerCheck, OnlyUnderASupervisor) {
  // Each row spoils one value and keeps the other good: the home must be an absolute path and the
  // sequence positive.
  for (auto [home, sequence] : {std::pair<std::string, int64_t>{"relative/home", 7},
                                {"", 7},
                                {home_.home(), 0},
                                {home_.home(), -3}}) {
    manager_.Home = home;
    manager_.Sequence = sequence;
    EXPECT_EQ(manager_.Check(Context::Background()).error().message(),
              "launcher supervisor is required")
        << home << " " << sequence;
  }
}

class ReadyConfirmation : public ::testing::Test {
 protected:
  // The folder exists before Ready is called, so an empty listing later means that no file was
  // written, not that the folder was missing.
  void SetUp() override {
    fs::create_directories(home_.state("health"));
    setenv("TALMORA_LAUNCHER_HOME", home_.home().c_str(), 1);
  }
  // The environment belongs to the whole process; a token left behind would turn a later headless
  // case into a handoff.
  void TearDown() override {
    unsetenv("TALMORA_LAUNCHER_HOME");
    unsetenv("TALMORA_READY_TOKEN");
  }
  // Lists whatever is in the folder, so a leftover temporary file would show up too.
  std::vector<std::string> HealthFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.state("health"))) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
  testing::LauncherHome home_;
};

TEST_F(ReadyConfirmation, WritesTheExactHealthFile) {
  const std::string token = "00112233445566778899AABBCCDDEEFF";  // upper case kept as given
  setenv("TALMORA_READY_TOKEN", token.c_str(), 1);
  ASSERT_TRUE(Ready("0.2.7", "7"));
  const std::string file = home_.state("health/" + token);
  // Token, version and sequence on three lines, with no line break after the last.
  EXPECT_EQ(platform::ReadFile(file).value(), token + "\n0.2.7\n7");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Exactly read and write for the owner; the mask drops the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ReadyConfirmation, RefusesABadHandoffAndIgnoresAHeadlessStart) {
  // No token: started for a headless run; nothing is written.
  EXPECT_TRUE(Ready("0.2.7", "7"));
  EXPECT_TRUE(HealthFiles().empty());

  const std::string good = "00112233445566778899aabbccddeeff";
  // In turn: 31 characters, 33 characters, 32 with one that is not a hex digit, and 32 blanks.
  for (const std::string& token :
       {good.substr(1), good + "0", good.substr(1) + "g", std::string(32, ' ')}) {
    setenv("TALMORA_READY_TOKEN", token.c_str(), 1);
    auto result = Ready("0.2.7", "7");
    ASSERT_FALSE(result) << token;
    EXPECT_EQ(result.error().message(), "invalid launcher health handoff") << token;
  }
  setenv("TALMORA_READY_TOKEN", good.c_str(), 1);
  // The token is valid from here on, so the relative home is the sole reason for the refusal.
  setenv("TALMORA_LAUNCHER_HOME", "relative", 1);
  EXPECT_EQ(Ready("0.2.7", "7").error().message(), "invalid launcher health handoff");
  setenv("TALMORA_LAUNCHER_HOME", home_.home().c_str(), 1);
  EXPECT_EQ(Ready("0.2.7", "seven").error().message(),
            "strconv.ParseInt: parsing \"seven\": invalid syntax");
  // This is 2^63, one more than the largest int64_t.
  EXPECT_EQ(Ready("0.2.7", "9223372036854775808").error().message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  // Covers all the refusals above: arguments are tested before anything is written.
  EXPECT_TRUE(HealthFiles().empty());
}

}  // namespace
}  // namespace talmora::selfupdate
