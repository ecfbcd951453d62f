// Sudden death at many points of an install and of a repair: the launcher is run under strace,
// which delivers SIGKILL at the N-th call of a system call that writes (a write, a file copy, an
// fsync, a rename, a directory made, a file removed), N spread over the whole run. The install
// is an update that copies the unchanged game and fetches the changed level by range. After every
// kill the installation holds the old build or the new one, whole and verified, and the next run
// finishes the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/sha256.h"
#include "e2e/launcher_install_fixture.h"
#include "support/strace.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;

// The system calls that change files.
const char* kWriteCalls =
    "write,pwrite64,copy_file_range,fsync,fdatasync,syncfs,rename,renameat,renameat2,mkdir,mkdirat,"
    "unlink,unlinkat";

// Every file of `manifest` in `directory`, of its size and SHA-256.
bool Whole(const std::string& directory, const release::Manifest& manifest) {
  for (const auto& [name, file] : manifest.Files) {
    auto content = platform::ReadFile(directory + "/" + name);
    if (!content || static_cast<int64_t>(content->size()) != file.Size ||
        Sha256Hex(*content) != file.SHA256) {
      return false;
    }
  }
  return true;
}

class CrashMatrix : public LauncherInstall {
 protected:
  void SetUp() override {
    LauncherInstall::SetUp();
    if (!testing::StraceWorks()) GTEST_SKIP() << "strace cannot trace here (no ptrace)";
  }
  // The launcher with `args` under strace; with `kill_at` {call, N}, killed at that call's N-th
  // use.
  testing::ProcessResult Traced(const std::vector<std::string>& args, const std::string& log,
                                std::optional<std::pair<std::string, int>> kill_at = std::nullopt) {
    std::vector<std::string> strace{"-f", "-qq", "-o",
                                    log,  "-e",  std::string("trace=") + kWriteCalls};
    if (kill_at) {
      strace.push_back("-e");
      strace.push_back("inject=" + kill_at->first +
                       ":signal=SIGKILL:when=" + std::to_string(kill_at->second));
    }
    strace.insert(strace.end(), {kLauncher, "-config", home_ + "/launcher.json"});
    strace.insert(strace.end(), args.begin(), args.end());
    testing::ProcessOptions options = testing::TracedOptions();
    options.working_directory = home_;
    return testing::RunProcess("/usr/bin/strace", strace, options);
  }
  // Kill points: each write call at up to `per_call` uses spread over its count in a whole run.
  std::vector<std::pair<std::string, int>> KillPoints(const std::map<std::string, int>& counts,
                                                      int per_call) {
    std::vector<std::pair<std::string, int>> points;
    for (const auto& [call, count] : counts) {
      const int step = std::max(1, count / per_call);
      for (int n = 1; n <= count; n += step) points.emplace_back(call, n);
    }
    return points;
  }
  void Restore(const std::string& saved) {
    fs::remove_all(Install());
    fs::copy(saved, Install(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // installed.json parses and names the old or the new build, whole.
  void ExpectOldOrNew(const update::State& old_state, const release::Manifest& fresh,
                      const std::string& where) {
    auto text = platform::ReadFile(Install() + "/installed.json");
    ASSERT_TRUE(text) << where;
    auto state = update::DecodeState(*text);
    ASSERT_TRUE(state) << where << ": installed.json is torn: " << state.error().message();
    EXPECT_TRUE(*state == old_state || state->Current.Manifest == fresh) << where;
    EXPECT_TRUE(Whole(Install() + "/releases/" + state->Current.Directory, state->Current.Manifest))
        << where << ": the current build does not verify";
  }
};

TEST_F(CrashMatrix, AnInstallKilledAtAnyWriteLeavesTheOldOrTheNewBuild) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const auto old_state = State();
  const std::string saved = dir_ / "saved";
  fs::copy(Install(), saved, fs::copy_options::recursive);
  auto fresh = Publish("prod", "2.0.0", std::string(3 << 20, 'x') + "level two");

  ASSERT_EQ(Traced({"-action", "install"}, dir_ / "whole.log").exit_code, 0);
  const auto counts = testing::CountSystemCalls(dir_ / "whole.log");
  ASSERT_GT(counts.count("fsync") + counts.count("fdatasync"), 0u);
  int exercised = 0, killed_runs = 0;
  for (const auto& point : KillPoints(counts, 6)) {
    Restore(saved);
    const std::string where = point.first + " #" + std::to_string(point.second);
    killed_runs += Traced({"-action", "install"}, dir_ / "killed.log", point).exit_code != 0;
    ExpectOldOrNew(old_state, fresh, where);
    auto next = Launcher({"-action", "install"});
    EXPECT_EQ(next.exit_code, 0) << where << ": " << next.err;
    EXPECT_EQ(State().Current.Manifest, fresh) << where;
    ++exercised;
  }
  RecordProperty("kill_points", exercised);
  EXPECT_GT(exercised, 20);
  EXPECT_GT(killed_runs, exercised * 3 / 4) << "most kill points must land in the run";
}

TEST_F(CrashMatrix, ARepairKilledAtAnyWriteLeavesAWholeBuildOrOneToRepair) {
  auto fresh = Publish("prod", "1.0.0", std::string(1 << 20, 'r') + "level");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  const auto state = State();
  const std::string level = Install() + "/releases/" + state.Current.Directory + "/data/level.pak";
  const std::string saved = dir_ / "saved";
  auto damage = [&] {
    fs::permissions(level, fs::perms::owner_write, fs::perm_options::add);
    testing::WriteFile(level, "damaged");
  };
  damage();
  fs::copy(Install(), saved, fs::copy_options::recursive);
  ASSERT_EQ(Traced({"-action", "repair"}, dir_ / "whole.log").exit_code, 0);
  int exercised = 0, killed_runs = 0;
  for (const auto& point : KillPoints(testing::CountSystemCalls(dir_ / "whole.log"), 5)) {
    Restore(saved);
    const std::string where = point.first + " #" + std::to_string(point.second);
    killed_runs += Traced({"-action", "repair"}, dir_ / "killed.log", point).exit_code != 0;
    auto now = update::DecodeState(platform::ReadFile(Install() + "/installed.json").value_or(""));
    ASSERT_TRUE(now) << where << ": installed.json is torn";
    EXPECT_EQ(now->Current.Manifest, fresh) << where;
    auto next = Launcher({"-action", "repair"});
    EXPECT_EQ(next.exit_code, 0) << where << ": " << next.err;
    EXPECT_TRUE(Whole(Install() + "/releases/" + State().Current.Directory, fresh)) << where;
    ++exercised;
  }
  RecordProperty("kill_points", exercised);
  EXPECT_GT(exercised, 5);
  EXPECT_GT(killed_runs, exercised * 3 / 4) << "most kill points must land in the run";
}

}  // namespace
}  // namespace talmora
