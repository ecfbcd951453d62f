// The real bootstrap executable, copied into a home of its own: what a user sees on standard
// error and in the exit status, and what survives a supervisor killed mid-start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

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
    // A display no box can open on: the error must reach standard error alone.
    options.set_env.try_emplace("DISPLAY", testing::kUnservedDisplay);
    options.unset_env.push_back("WAYLAND_DISPLAY");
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

// A record that is not a plain file must neither stall the supervisor while it holds boot.lock
// nor be read through a link; the message names the record and the way out.
TEST_F(BootstrapProgram, ARecordThatIsNotARegularFileEndsTheRunAtOnce) {
  home_.Stage(home_.Staged("13", "1.3.0", 13));
  struct Case {
    std::string record;
    std::function<void(const std::string&)> plant;
    std::string problem;
  } cases[] = {
      {"confirmed.json", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"failed.json",
       [this](const std::string& p) {
         testing::WriteFile(dir_ / "elsewhere.json", "{}");
         fs::create_symlink(dir_ / "elsewhere.json", p);
       },
       "is a symbolic link"},
      {"attempt.json", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string path = home_.state(c.record);
    c.plant(path);
    testing::ProcessOptions guard;
    guard.kill_after = 20s;  // a stalled supervisor fails the test instead of hanging it
    for (const auto& args : {std::vector<std::string>{}, {"-action", "check"}}) {
      auto refused = Bootstrap(args, guard);
      EXPECT_EQ(refused.exit_code, 1);
      EXPECT_EQ(refused.err, "damaged launcher record " + path + " (open " + path + ": " +
                                 c.problem +
                                 "); reinstall the launcher to reset its records (game data is "
                                 "untouched)\n");
    }
    fs::remove_all(path);
  }
  EXPECT_TRUE(home_.Starts().empty());
  EXPECT_EQ(Bootstrap({"-action", "check"}).exit_code, 0);
}

// Memory as a small machine has it, so that reading a huge file whole fails at once. Not under
// AddressSanitizer, which reserves terabytes of address space at start; there the limits are
// checked all the same, only a read of the whole file would not fail as fast.
// GCC says __SANITIZE_ADDRESS__, clang __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define TALMORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALMORA_UNDER_ASAN 1
#endif
#endif
#if defined(TALMORA_UNDER_ASAN)
const std::string kSmallMachine;
#else
const std::string kSmallMachine = "ulimit -v 1048576 && ";
#endif
#undef TALMORA_UNDER_ASAN

// A damaged disk can show a file of any size: the supervisor reads what it trusts within limits,
// never the whole file into memory.
TEST_F(BootstrapProgram, AHugeFileWhereAManifestOrTheInstalledStateBelongsIsNotReadWhole) {
  const std::string bundle = home_.home() + "/app/bundle.json";
  const std::string installed = home_.state("installed.json");
  struct Case {
    std::string file;
    int status;
    std::vector<std::string> starts;
  } cases[] = {
      // The shipped manifest only: the staged build starts.
      {bundle, 0, {"build-13"}},
      // The installed state: no staged build is known, and the shipped one does not match this
      // program's digest here.
      {installed, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(home_.home() + "/starts.log");
    home_.Ship("1.0.0", 10);
    home_.Stage(home_.Staged("13", "1.3.0", 13));
    fs::resize_file(c.file, 3ull << 30);  // sparse: no disk space, but 3 GiB to read
    auto run = testing::RunProcess("/bin/sh",
                                   {"-c", kSmallMachine + "exec \"$0\" -action check", bootstrap_});
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(home_.Starts(), c.starts);
  }
}

TEST_F(BootstrapProgram, WithoutADisplayADesktopStartEndsAtOnceAndHeadlessRunsGoOn) {
  auto fresh = home_.Staged("13", "1.3.0", 13);
  home_.Stage(fresh);
  testing::ProcessOptions no_display;
  no_display.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (const auto& args : {std::vector<std::string>{}, {"-env", "qa"}, {"-action="}}) {
    auto refused = testing::RunProcess(bootstrap_, args, no_display);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "no display to open the launcher window on; use -action for a headless run\n");
  }
  EXPECT_TRUE(home_.Starts().empty());
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));
  EXPECT_FALSE(fs::exists(home_.state("failed.json")));

  for (const auto& args : {std::vector<std::string>{"-version=true"}, {"--action=check"}, {"-v"}}) {
    auto ran = testing::RunProcess(bootstrap_, args, no_display);
    EXPECT_EQ(ran.exit_code, 0) << ::testing::PrintToString(args) << ran.err;
  }
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-13", "build-13"}));
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));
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
  kill.kill_when = [&] { return home_.Starts().size() == 1; };
  Bootstrap({}, kill);
  EXPECT_EQ(home_.Record("attempt.json"), "\"" + selfupdate::candidateKey(fresh.Manifest) + "\"");

  // The next start holds 13 as failed and confirms the good build 12 instead.
  auto next = Bootstrap();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-12"}));
  const std::string failed = home_.Record("failed.json");
  EXPECT_EQ(failed, "{\"" + selfupdate::candidateKey(fresh.Manifest) + "\":true}");
  EXPECT_FALSE(fs::exists(home_.state("attempt.json")));

  // Killed while the good build runs: nothing is held against it.
  kill.kill_when = [&] { return home_.Starts().size() == 3; };
  Bootstrap({}, kill);
  auto again = Bootstrap();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(home_.Starts().back(), "build-12");
  EXPECT_EQ(home_.Record("failed.json"), failed);
}

TEST_F(BootstrapProgram, KilledWhileTheFallbackRunsTheNewBuildIsTriedOnceMore) {
  auto good = home_.Staged("12", "1.2.0", 12, {{"write_after_ms", "2500"}, {"stay_ms", "2600"}});
  auto fresh = home_.Staged("13", "1.3.0", 13, {{"health", "none"}, {"exit", "1"}});
  home_.Stage(fresh, good);
  testing::WriteFile(home_.state("confirmed.json"), selfupdate::EncodeCheckpoint({12, good}));

  // 13 has failed and the good build 12 runs, not yet confirmed, when the supervisor dies: the
  // run never learned whether 13 was at fault.
  testing::ProcessOptions kill;
  kill.kill_when = [&] { return home_.Starts().size() == 2; };
  Bootstrap({}, kill);
  EXPECT_EQ(home_.Starts(), (std::vector<std::string>{"build-13", "build-12"}));
  EXPECT_EQ(home_.Record("failed.json"), "<none>");

  // So the next start tries 13 once more, and holds it failed once 12 has come up.
  auto next = Bootstrap();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(home_.Starts(),
            (std::vector<std::string>{"build-13", "build-12", "build-13", "build-12"}));
  EXPECT_EQ(home_.Record("failed.json"),
            "{\"" + selfupdate::candidateKey(fresh.Manifest) + "\":true}");
  EXPECT_FALSE(fs::exists(home_.state("suspect.json")));
}

}  // namespace
}  // namespace talmora
