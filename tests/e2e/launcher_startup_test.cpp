// The real launcher program, started as a process: command line, configuration and start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "e2e/launcher_under_test.h"
#include "platform/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Starts a copy of the launcher as a child process in a fresh temporary folder and compares its
// exit code, output and files with exact expectations. That folder holds the program, its
// configuration and the trusted root, and XDG_DATA_HOME points below it, so the default
// installation directory lies inside it too. Tests write a configuration first and then call Run;
// those that skip the first step exercise the unconfigured launcher. Nothing here serves a
// repository, so the cases concern what happens up to the first metadata check.
mode_t Mode(const std::string& path) {
  struct stat info {};
  // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed stat
  // the zeroed struct gives mode 0.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0700 also
  // shows that none of those are set.
  return info.st_mode & 07777;
}

// A launcher installed in its own folder, so that its default configuration is ours.
class InstalledLauncher : public ::testing::Test {
 protected:
  // Leaves launcher.json unwritten, so a test starts unconfigured until it calls Configure or
  // ConfigureOffline.
  void SetUp() override {
    fs::copy_file(kLauncher, launcher_);
    testing::WriteFile(home_ / "root.json", "{}");
  }
  // `extra` goes in just before the closing brace, so it must begin with a comma, as in
  // `,"install_dir":"configured"`.
  void Configure(const std::string& extra = "") {
    testing::WriteFile(
        home_ / "launcher.json",
        R"({"metadata_url":"https://r.example/m","targets_url":"https://r.example/t",)"
        R"("trusted_root":"root.json")" +
            extra + "}");
  }
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
    testing::ProcessOptions options;
    options.set_env = env;
    options.working_directory = home_.path();
    // Set after the caller's variables are copied, so a caller cannot move the data directory out
    // of the temporary folder.
    options.set_env["XDG_DATA_HOME"] = home_ / "data";
    // Without these, a start with no action behaves the same on a desktop machine as on one with
    // no display.
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.kill_after = std::chrono::seconds(60);  // a launcher that hangs fails the test
    return RunProcess(launcher_, args, options);
  }
  // A stand-in root and a repository on a loopback port where nothing listens: every check fails
  // at once, and nothing leaves the machine.
  void ConfigureOffline() {
    testing::WriteFile(
        home_ / "launcher.json",
        R"({"metadata_url":"http://127.0.0.1:9/m","targets_url":"http://127.0.0.1:9/t",)"
        R"("trusted_root":"root.json","allow_local_http":true})");
  }
  std::string Install() const { return home_ / "data/Talmora/Game"; }

  TempDir home_;
  // Built from home_, which must therefore be declared before it.
  std::string launcher_ = home_ / "launcher";
};

TEST_F(InstalledLauncher, VersionNeedsNoConfiguration) {
  for (const char* config : {"", "{broken"}) {
    // The first round writes nothing, so the file is missing; the second leaves one that cannot be
    // parsed.
    if (*config) testing::WriteFile(home_ / "launcher.json", config);
    for (const char* flag : {"-version", "--version", "-version=true"}) {
      auto result = Run({flag});
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, "0.2.7\n");
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST_F(InstalledLauncher, MalformedCommandLineExitsTwoWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"-action"}, "flag needs an argument: -action"},
      {{"-version=maybe"}, "invalid boolean value \"maybe\" for -version: parse error"},
  };
  for (const auto& c : cases) {
    auto result = Run(c.args);
    // Code 2 is for a malformed command line; the other failures tested here exit with 1.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.first_line + "\nUsage of launcher:\n")) << result.err;
    EXPECT_NE(
        result.err.find("headless action: check, install, repair, play (default: desktop UI)"),
        std::string::npos);
  }
  auto help = Run({"-h"});
  // Asking for help is no error, although the usage still goes to standard error.
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.err.starts_with("Usage of launcher:\n")) << help.err;
  // `/` binds tighter than `+`, so the closing quote and parenthesis are joined to the file name
  // before the text in front is added.
  EXPECT_NE(help.err.find("(default \"" + home_ / "launcher.json\")"), std::string::npos)
      << help.err;
}

TEST_F(InstalledLauncher, UnconfiguredHeadlessActionFails) {
  auto result = Run({"-action", "check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "launcher is not configured: open " + home_ / "launcher.json" +
                            ": no such file or directory\n");
  // The missing configuration ends the run before any installation directory is created.
  EXPECT_FALSE(fs::exists(home_ / "data"));
}

TEST_F(InstalledLauncher, BrokenConfigurationIsReportedAsIs) {
  testing::WriteFile(home_ / "launcher.json", R"({"metadata_url":"http://example.com/m"})");
  auto result = Run({"-action", "check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "repository requires HTTPS (HTTP loopback needs allow_local_http)\n");
}

TEST_F(InstalledLauncher, CreatesInstallationDirectoryAndLogOwnerOnly) {
  Configure();
  // The result is ignored, because the check has no repository to succeed against; only what it
  // creates on the way matters.
  Run({"-action", "check"});
  std::string install = home_ / "data/Talmora/Game";
  ASSERT_TRUE(fs::is_directory(install));
  EXPECT_EQ(Mode(install), 0700u);
  EXPECT_EQ(Mode(home_ / "data/Talmora"), 0700u);
  EXPECT_EQ(Mode(install + "/launcher.log"), 0600u);
}

TEST_F(InstalledLauncher, DirFlagIsResolvedAgainstTheWorkingDirectory) {
  Configure(R"(,"install_dir":"configured")");
  // No `games` folder exists beforehand, and the path must still come out as `override`. The flag
  // also wins over the configured install_dir.
  Run({"-dir", "games/../override", "-action", "check"});
  EXPECT_TRUE(fs::exists(home_ / "override/launcher.log"));
  EXPECT_FALSE(fs::exists(home_ / "configured"));
}

TEST_F(InstalledLauncher, UnusableInstallationDirectoryExitsOne) {
  Configure();
  // A plain file where a parent folder is needed; the error names this file, not the `game` folder
  // below it.
  testing::WriteFile(home_ / "blocker", "");
  auto result = Run({"-dir", "blocker/game", "-action", "check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "mkdir " + home_ / "blocker" + ": not a directory\n");
}

TEST_F(InstalledLauncher, WithoutActionAndWithoutADisplayOneLineNamesTheWayOut) {
  // The configured round comes first, and the second deletes what it wrote; the message must be
  // the same either way.
  for (bool configured : {true, false}) {
    if (configured)
      Configure();
    else
      std::filesystem::remove(home_ / "launcher.json");
    auto result = Run({});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "no display to open the launcher window on; use -action for a headless run\n");
  }
  // A display named but not there: the window is never drawn off screen instead.
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"DISPLAY", "unix:98"}, {"WAYLAND_DISPLAY", "no-such-wayland-display"}}) {
    SCOPED_TRACE(name);
    testing::ProcessOptions options;
    options.working_directory = home_.path();
    // Does not go through Run, which unsets both display variables; here one is set to a display
    // that does not exist and the other is unset, so each is tried alone.
    options.set_env = {{"XDG_DATA_HOME", home_ / "data"}, {name, value}};
    options.unset_env = {name == "DISPLAY" ? "WAYLAND_DISPLAY" : "DISPLAY"};
    options.kill_after = std::chrono::seconds(60);
    auto result = RunProcess(launcher_, {}, options);
    EXPECT_EQ(result.exit_code, 1);
    // The display libraries (and a sanitizer's report) may say their own pieces around ours.
    EXPECT_NE(result.err.find(
                  "no display to open the launcher window on: no X11 or Wayland display answers; "
                  "use -action for a headless run\n"),
              std::string::npos)
        << result.err;
  }
}

TEST_F(InstalledLauncher, UnderTheSupervisorABuildWithoutAValidSequenceStops) {
  // SetUp has already put the ordinary launcher at this path, hence overwrite_existing.
  fs::copy_file(TALMORA_UNSEQUENCED_LAUNCHER, launcher_, fs::copy_options::overwrite_existing);
  const std::string no_display =
      "no display to open the launcher window on; use -action for a headless run\n";
  const std::map<std::string, std::string> supervised{{"TALMORA_LAUNCHER_HOME", home_.path()}};
  Configure();
  // The first row meets every condition for the sequence check: supervisor variable set,
  // self-update allowed, configuration present. Each later row takes one of these away, and the
  // start then gets as far as the missing display.
  struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{}, supervised, "invalid launcher build sequence\n"},
      {{"-no-self-update"}, supervised, no_display},  // no check, so no sequence needed
      {{}, {}, no_display},                           // not under the supervisor
      {{"-config", home_ / "absent.json"}, supervised, no_display},  // no configuration
  };
  for (const auto& c : cases) {
    auto result = Run(c.args, c.env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

// A FIFO, a socket or a folder where a file of the installation belongs (put there by a user or
// another program) ends every start at once with the path, instead of a launcher that waits, or
// ignores SIGTERM, until somebody writes to it.
TEST_F(InstalledLauncher, AnythingButAFileWhereOneOfItsFilesBelongsEndsTheStartNamingIt) {
  ConfigureOffline();
  fs::create_directories(Install());
  const struct Case {
    std::string name, file;
    std::vector<std::string> args;
  } cases[] = {
      {"the log, a check", "launcher.log", {"-action", "check"}},
      {"the log, an install", "launcher.log", {"-action", "install"}},
      {"the log, the window", "launcher.log", {}},
      {"the environment setting", "settings.json", {"-action", "check"}},
      {"the installation lock", "launcher.lock", {"-action", "repair"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Install() + "/" + c.file;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto result = Run(c.args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "open " + path + ": not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(path)) << "left as it was";
    // Removed so that the next case can create its own FIFO, at the same path in the first three,
    // and is not stopped by this one.
    fs::remove(path);
  }
}

// With "launcher.log.1" a folder the log cannot turn: it still stays within 8 MiB, keeps its
// newest lines and says why the older ones went, run after run.
TEST_F(InstalledLauncher, ALogThatCannotTurnStaysWithinItsBoundAndSaysWhy) {
  ConfigureOffline();
  // A file cannot be renamed over an existing directory, so each attempt to turn the log fails.
  fs::create_directories(Install() + "/launcher.log.1");
  constexpr uintmax_t kLimit = 8 << 20;
  std::string earlier;
  // Each line is 40 bytes, as counting from 100000 keeps the number at six digits. The loop stops
  // at 209,714 lines, or 8,388,560 bytes, 48 short of the limit of 8,388,608. The dated "Checking
  // signed release metadata..." line takes 56 bytes, so the first run already has to make room.
  for (int i = 0; earlier.size() < kLimit - 60; ++i) {  // a line short of the limit
    earlier += "2024/01/02 03:04:05 earlier line " + std::to_string(100000 + i) + "\n";
  }
  const std::string log = Install() + "/launcher.log";
  testing::WriteFile(log, earlier);
  // The search starts at size - 2 to skip the final newline; it finds the end of the line before,
  // and one past that is where the last line begins.
  const std::string newest_earlier = earlier.substr(earlier.rfind('\n', earlier.size() - 2) + 1);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto result = Run({"-action", "check"});
    EXPECT_EQ(result.exit_code, 1) << "the trusted root is a stand-in";
    EXPECT_LE(fs::file_size(log), kLimit);
  }
  const std::string text = platform::ReadFile(log).value();
  const std::string note = " launcher.log cannot turn into launcher.log.1 (rename " + log + " to " +
                           log + ".1: is a directory): its older lines are dropped to keep it " +
                           "within 8 MiB\n";
  // Dated like every line of the log, and first: where the dropped lines were.
  ASSERT_GT(text.size(), 20u + note.size());
  // The date and time take 19 characters, as in "2024/01/02 03:04:05", so the note, which begins
  // with a space, starts at offset 19.
  EXPECT_EQ(text.substr(19, note.size()), note);
  EXPECT_EQ(text[4], '/');
  // Starts past the first note, so a match would mean that a later run dropped lines and wrote the
  // note again.
  EXPECT_EQ(text.find("cannot turn", 20 + note.size()), std::string::npos) << "said once";
  EXPECT_NE(text.find(newest_earlier), std::string::npos) << "the newest lines are kept";
  // Making room must not empty the log: about half the limit, 4,194,304 bytes less a slack of 100,
  // has to remain.
  EXPECT_GE(text.size(), kLimit / 2 - 100);
  EXPECT_TRUE(text.ends_with(" Checking signed release metadata...\n"))
      << text.substr(text.size() - 300);
}

TEST_F(InstalledLauncher, InvalidEnvironmentExitsOne) {
  Configure();
  // Environment names are case-sensitive: "QA" is refused, not taken as qa.
  auto result = Run({"-env", "QA", "-action", "check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "invalid environment \"QA\": choose prod, qa or dev\n");
}

}  // namespace
}  // namespace talmora
