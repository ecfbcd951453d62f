// The real bootstrap executable, copied into a home of its own: what a user sees on standard
// error and in the exit status, and what survives a supervisor killed mid-start.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "selfupdate/launcher_home.h"
#include "selfupdate/records.h"
#include "support/process.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BootstrapProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "home");
    fs::copy_file(TALMORA_BOOTSTRAP_BINARY, bootstrap_);
  }
  testing::ProcessResult Bootstrap(std::vector<std::string> args = {},
                                   testing::ProcessOptions options = {}) {
    // No message box: the error must reach standard error alone.
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    return testing::RunProcess(bootstrap_, args, options);
  }

  testing::TempDir dir_;
  std::string bootstrap_ = dir_ / "home/bootstrap";
  testing::LauncherHome home_{dir_ / "home"};
};

TEST_F(BootstrapProgram, ItsOwnFailuresGoToStandardErrorWithStatus1) {
  auto empty = Bootstrap();
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err,
            "no healthy launcher payload; reinstall the launcher (game data is untouched)\n");

  auto held = platform::OpenLockFile(home_.state("boot.lock"));
  ASSERT_TRUE(held && platform::Lock(*held));
  for (const auto& args : {std::vector<std::string>{}, {"-action", "check"}}) {
    auto refused = Bootstrap(args);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "another launcher is already open\n");
  }
}

TEST_F(BootstrapProgram, AKilledSupervisorLearnsTheOutcomeAtItsNextStart) {
  auto good = home_.Staged("12", "1.2.0", 12, {{"stay_ms", "2600"}});
  // The children outlive a killed supervisor briefly, and the run waits for them because they
  // share its standard streams.
  auto fresh = home_.Staged("13", "1.3.0", 13, {{"health", "none"}, {"stay_ms", "1500"}});
  home_.Stage(fresh, good);
  testing::WriteFile(home_.state("confirmed.json"), selfupdate::EncodeCheckpoint({12, good}));

  // Killed while the new build 13 runs unconfirmed.
  testing::ProcessOptions kill;
  kill.kill_after = 700ms;
  Bootstrap({}, kill);
  EXPECT_EQ(home_.Record("attempt.json"), "\"" + update::candidateKey(fresh.Manifest) + "\"");

  // The next start holds 13 as failed and confirms the good build 12 instead.
  auto next = Bootstrap();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-12"}));
  const std::string failed = home_.Record("failed.json");
  EXPECT_EQ(failed, "{\"" + update::candidateKey(fresh.Manifest) + "\":true}");
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));

  // Killed while the good build runs: nothing is held against it.
  Bootstrap({}, kill);
  auto again = Bootstrap();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(home_.Starts().back(), "build-12");
  EXPECT_EQ(home_.Record("failed.json"), failed);
}

}  // namespace
}  // namespace talmora
