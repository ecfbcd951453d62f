// A headless install on a real terminal (tmux) shows one progress line redrawn in place and ends
// with the plain lines; without a terminal nothing of the bar reaches the output.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <regex>
#include <thread>

#include "e2e/launcher_install_fixture.h"
#include "support/noise.h"

namespace talmora {
namespace {

using namespace std::chrono_literals;
using LauncherTerminal = LauncherInstall;

// One tmux server of our own for one test, torn down with it.
class Tmux {
 public:
  explicit Tmux(const std::string& command)
      : socket_("talmora-test-" + std::to_string(::getpid())) {
    auto started = testing::RunProcess(
        "/usr/bin/env", {"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "100",
                         "-y", "30", command});
    EXPECT_EQ(started.exit_code, 0) << started.err;
  }
  ~Tmux() { testing::RunProcess("/usr/bin/env", {"tmux", "-L", socket_, "kill-server"}); }
  std::string Screen() {
    return testing::RunProcess("/usr/bin/env", {"tmux", "-L", socket_, "capture-pane", "-p"}).out;
  }

 private:
  std::string socket_;
};

std::string ShellQuoted(const std::string& word) { return "'" + word + "'"; }

TEST_F(LauncherTerminal, InstallShowsOneBarRedrawnInPlaceThenThePlainLines) {
  Publish("prod", "1.0.0", testing::Noise(6 << 20, 7));
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  // About 2 MiB a second, so that the bar is on the screen for a few seconds.
  server_->Override("/targets/game/builds/" + Sha256Hex(archive) + ".talmora-1.0.0.zip",
                    [&](const httplib::Request&, httplib::Response& res) {
                      res.set_content_provider(
                          archive.size(), "application/zip",
                          [&](size_t offset, size_t length, httplib::DataSink& sink) {
                            std::this_thread::sleep_for(30ms);
                            return sink.write(archive.data() + offset,
                                              std::min<size_t>(length, 64 << 10));
                          });
                    });

  Tmux tmux("cd " + ShellQuoted(home_) + " && " + ShellQuoted(kLauncher) + " -config " +
            ShellQuoted(home_ + "/launcher.json") + " -action install; echo exit=$?; sleep 600");
  const std::regex bar(R"(^\[#*-*\] +\d+% +[0-9.]+ [KMG]?i?B of 6\.\d MiB.*)");
  std::vector<std::string> bars;
  std::string screen;
  for (auto deadline = std::chrono::steady_clock::now() + 90s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    screen = tmux.Screen();
    std::istringstream lines(screen);
    int bar_lines = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!std::regex_match(line, bar)) continue;
      ++bar_lines;
      if (bars.empty() || bars.back() != line) bars.push_back(line);
    }
    EXPECT_LE(bar_lines, 1) << screen;  // redrawn in place, never a new line per update
    if (screen.find("exit=") != std::string::npos) break;
  }
  EXPECT_GE(bars.size(), 2u) << "the bar should have moved on the screen:\n" << screen;
  EXPECT_NE(screen.find("exit=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('['), std::string::npos) << "the bar is wiped at the end:\n" << screen;
  EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");

  // Not a terminal: the plain lines only.
  auto repaired = Launcher({"-action", "repair"});
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(repaired.out.find('\r'), std::string::npos) << repaired.out;
  EXPECT_EQ(repaired.out.find('\x1b'), std::string::npos) << repaired.out;
}

}  // namespace
}  // namespace talmora
