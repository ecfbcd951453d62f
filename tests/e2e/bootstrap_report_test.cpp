// The real bootstrap's fatal errors on a real X server: a desktop start shows the error in a box
// "Talmora Launcher" as well as on standard error and ends once the box is closed; a headless
// run reports on standard error alone and never waits for a click.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/file_lock.h"
#include "selfupdate/launcher_home.h"
#include "support/x11_screen.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNoPayload =
    "no healthy launcher payload; reinstall the launcher (game data is untouched)\n";
const std::string kLockHeld = "another launcher is already open\n";

// How many colours the picture holds.
size_t Colours(const render::Image& image) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    seen.insert(uint32_t{image.pixels[i]} << 16 | uint32_t{image.pixels[i + 1]} << 8 |
                image.pixels[i + 2]);
  }
  return seen.size();
}

class BootstrapReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TALMORA_BOOTSTRAP_BINARY, bootstrap_);
    // A staged build changed after it was staged: the supervisor finds nothing it may start.
    auto tampered = home_.Staged("13", "1.3.0", 13);
    home_.Stage(tampered);
    testing::WriteFile(tampered.Directory + "/UI-NOTICES.txt", "changed");
  }
  // Runs bootstrap with its windows on the private X server, closing the box it shows, if any.
  testing::WatchedRun Run(const std::vector<std::string>& args,
                          const std::function<void(unsigned long box)>& look = {}) const {
    testing::ProcessOptions options;
    options.set_env["DISPLAY"] = xvfb_.display();
    options.unset_env = {"WAYLAND_DISPLAY", "TALMORA_LAUNCHER_HOME", "TALMORA_READY_TOKEN"};
    return testing::RunClosingWindow(xvfb_.display(), "Talmora Launcher", bootstrap_, args, options,
                                     look);
  }
  // Holds boot.lock as a running supervisor would, while the descriptor lives.
  platform::FileHandle HoldTheLock() {
    auto lock = platform::OpenLockFile(home_.state("boot.lock"));
    EXPECT_TRUE(lock && platform::Lock(*lock));
    return lock ? std::move(*lock) : platform::FileHandle();
  }

  testing::TempDir dir_;
  std::string bootstrap_ = dir_ / "bootstrap";
  testing::LauncherHome home_{dir_.path()};
  testing::Xvfb xvfb_;
};

TEST_F(BootstrapReport, AHeadlessRunReportsOnStandardErrorAloneAndEndsByItself) {
  ASSERT_FALSE(xvfb_.display().empty());
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool lock_held;
    std::string err;
  } cases[] = {
      {"an action", {"-action", "check"}, false, kNoPayload},
      {"an action in another spelling", {"--action=install"}, false, kNoPayload},
      {"help", {"-h"}, false, kNoPayload},
      {"the version", {"-version"}, false, kNoPayload},
      {"a flag the launcher refuses", {"-v"}, false, kNoPayload},
      {"an action while another launcher runs", {"-action", "check"}, true, kLockHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileHandle lock;
    if (c.lock_held) lock = HoldTheLock();
    auto run = Run(c.args);
    EXPECT_FALSE(run.shown) << "a box nobody may see";
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, c.err);
  }
}

// The box needs the X server's core fonts; without them SDL gives up at once and the user would
// see nothing. scripts/setup installs them (xfonts-base).
TEST_F(BootstrapReport, ADesktopStartShowsItsFatalErrorInABoxUntilItIsClosed) {
  ASSERT_FALSE(xvfb_.display().empty());
  struct Case {
    std::string name;
    bool lock_held;
    std::string err;
  } cases[] = {
      {"nothing it may start", false, kNoPayload},
      {"another launcher runs", true, kLockHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileHandle lock;
    if (c.lock_held) lock = HoldTheLock();
    size_t colours = 0;
    auto run = Run({}, [&](unsigned long box) {
      // Drawn, not an empty frame: the text and the button stand out from the background.
      for (int i = 0; i < 100 && colours < 3; ++i) {
        if (i > 0) std::this_thread::sleep_for(100ms);
        colours = Colours(testing::Screenshot(xvfb_.display(), box));
      }
    });
    ASSERT_TRUE(run.shown) << "no message box; the X server needs core fonts (xfonts-base)";
    EXPECT_TRUE(run.waited) << "the run must wait for the box";
    EXPECT_GE(colours, 3u);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, c.err);
  }
}

}  // namespace
}  // namespace talmora
