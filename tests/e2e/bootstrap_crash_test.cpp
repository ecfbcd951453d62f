// Sudden death of the supervisor while it writes its records: bootstrap runs under strace, which
// delivers SIGKILL at spread uses of the system calls that make records durable, replace or
// remove them. After every kill each record is absent or whole, and the next start finishes the
// story: the failing build is held failed and the good build is confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "selfupdate/launcher_home.h"
#include "selfupdate/records.h"
#include "support/process.h"
#include "support/strace.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

// The calls that make a record durable, replace it or remove it.
const char* kWriteCalls = "fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat";

class BootstrapCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::StraceWorks()) GTEST_SKIP() << "strace cannot trace here (no ptrace)";
    fs::create_directories(dir_ / "home");
    fs::copy_file(TALMORA_BOOTSTRAP_BINARY, dir_ / "home/bootstrap");
  }
  // Bootstrap traced (not its children), killed at the N-th use of `kill_at` when given.
  testing::ProcessResult Bootstrap(
      const std::string& log, std::optional<std::pair<std::string, int>> kill_at = std::nullopt) {
    std::vector<std::string> args{"-qq", "-o", log, "-e", std::string("trace=") + kWriteCalls};
    if (kill_at) {
      args.insert(args.end(), {"-e", "inject=" + kill_at->first + ":signal=SIGKILL:when=" +
                                         std::to_string(kill_at->second)});
    }
    args.push_back(dir_ / "home/bootstrap");
    testing::ProcessOptions options = testing::TracedOptions();
    options.set_env["DISPLAY"] = testing::kUnservedDisplay;
    options.unset_env = {"WAYLAND_DISPLAY"};
    return testing::RunProcess("/usr/bin/strace", args, options);
  }
  // Every record there is whole.
  void ExpectWholeRecords(const std::string& where) {
    if (auto text = platform::ReadFile(home_.state("confirmed.json"))) {
      EXPECT_TRUE(selfupdate::DecodeCheckpoint(*text)) << where << ": confirmed.json torn";
    }
    if (auto text = platform::ReadFile(home_.state("failed.json"))) {
      EXPECT_TRUE(selfupdate::DecodeFailureSet(*text)) << where << ": failed.json torn";
    }
    if (auto text = platform::ReadFile(home_.state("attempt.json"))) {
      EXPECT_TRUE(selfupdate::DecodeAttempt(*text)) << where << ": attempt.json torn";
    }
  }

  testing::TempDir dir_;
  testing::LauncherHome home_{dir_ / "home"};
};

TEST_F(BootstrapCrash, KilledWhileWritingItsRecordsItStillEndsWithTheGoodBuildConfirmed) {
  // A confirmed build 12, and a newer build 13 that exits 1 without confirming.
  auto good = home_.Staged("12", "1.2.0", 12, {{"stay_ms", "2300"}});
  auto broken = home_.Staged("13", "1.3.0", 13, {{"health", "none"}, {"exit", "1"}});
  home_.Stage(broken, good);
  const std::string checkpoint = selfupdate::EncodeCheckpoint({12, good});
  testing::WriteFile(home_.state("confirmed.json"), checkpoint);

  ASSERT_EQ(Bootstrap(dir_ / "whole.log").exit_code, 0);
  const std::string failed = home_.Record("failed.json");
  const auto counts = testing::CountSystemCalls(dir_ / "whole.log");
  ASSERT_GT(counts.count("rename") + counts.count("renameat") + counts.count("renameat2"), 0u);

  int points = 0, killed_runs = 0;
  for (const auto& [call, count] : counts) {
    for (int n = 1; n <= count; n += std::max(1, count / 2)) {
      const std::string where = call + " #" + std::to_string(n);
      fs::remove(home_.state("failed.json"));
      fs::remove(home_.state("attempt.json"));
      testing::WriteFile(home_.state("confirmed.json"), checkpoint);
      fs::remove(home_.home() + "/starts.log");
      killed_runs += Bootstrap(dir_ / "killed.log", std::make_pair(call, n)).exit_code != 0;
      ExpectWholeRecords(where);
      auto next = Bootstrap(dir_ / "next.log");
      EXPECT_EQ(next.exit_code, 0) << where << ": " << next.err;
      EXPECT_EQ(home_.Record("failed.json"), failed) << where;
      auto confirmed = selfupdate::DecodeCheckpoint(home_.Record("confirmed.json"));
      ASSERT_TRUE(confirmed) << where;
      EXPECT_EQ(confirmed->Good, good) << where;
      EXPECT_FALSE(fs::exists(home_.state("attempt.json"))) << where;
      // A run cut short may cost the failing build one more try, never more.
      const auto starts = home_.Starts();
      EXPECT_LE(std::count(starts.begin(), starts.end(), "build-13"), 2) << where;
      ++points;
    }
  }
  RecordProperty("kill_points", points);
  EXPECT_GT(killed_runs, points * 3 / 4) << "most kill points must land in the run";
}

}  // namespace
}  // namespace talmora
