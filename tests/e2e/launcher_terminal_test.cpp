// A headless install on a real terminal (tmux) shows one progress line redrawn in place and ends
// with the plain lines, also when the terminal is narrowed meanwhile; without a terminal, or on a
// dumb one, nothing of the bar reaches the output.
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
  explicit Tmux(const std::string& command, int columns = 100)
      : socket_("talmora-test-" + std::to_string(::getpid())) {
    auto started = testing::RunProcess(
        "/usr/bin/env", {"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                         std::to_string(columns), "-y", "30", command});
    EXPECT_EQ(started.exit_code, 0) << started.err;
  }
  ~Tmux() { testing::RunProcess("/usr/bin/env", {"tmux", "-L", socket_, "kill-server"}); }
  std::string Screen() {
    return testing::RunProcess("/usr/bin/env", {"tmux", "-L", socket_, "capture-pane", "-p"}).out;
  }
  // The screen and all the scrollback above it, a row a line.
  std::string History() {
    return testing::RunProcess("/usr/bin/env",
                               {"tmux", "-L", socket_, "capture-pane", "-p", "-S", "-"})
        .out;
  }
  // As a user dragging the window's edge: tmux rewraps every line to the new width.
  void Resize(int columns) {
    auto resized = testing::RunProcess(
        "/usr/bin/env", {"tmux", "-L", socket_, "resize-window", "-x", std::to_string(columns)});
    EXPECT_EQ(resized.exit_code, 0) << resized.err;
  }

 private:
  std::string socket_;
};

std::string ShellQuoted(const std::string& word) { return "'" + word + "'"; }

// The launcher's install as a shell command line, followed by its exit status.
std::string InstallCommand(const std::string& home) {
  return "cd " + ShellQuoted(home) + " && " + ShellQuoted(kLauncher) + " -config " +
         ShellQuoted(home + "/launcher.json") + " -action install; echo exit=$?";
}

// Serves the build's archive at about 2 MiB a second, so that the bar is on the screen for a few
// seconds.
void ServeSlowly(testing::TestServer& server, const std::string& archive) {
  server.Override("/targets/game/builds/" + Sha256Hex(archive) + ".talmora-1.0.0.zip",
                  [&archive](const httplib::Request&, httplib::Response& res) {
                    res.set_content_provider(
                        archive.size(), "application/zip",
                        [&archive](size_t offset, size_t length, httplib::DataSink& sink) {
                          std::this_thread::sleep_for(30ms);
                          return sink.write(archive.data() + offset,
                                            std::min<size_t>(length, 64 << 10));
                        });
                  });
}

TEST_F(LauncherTerminal, InstallShowsOneBarRedrawnInPlaceThenThePlainLines) {
  Publish("prod", "1.0.0", testing::Noise(6 << 20, 7));
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  ServeSlowly(*server_, archive);

  Tmux tmux(InstallCommand(home_) + "; sleep 600");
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

// A terminal narrowed from 60 to 12 columns while the bar runs rewraps the bar over five rows;
// the next redraw erases them all, so that neither the screen nor the scrollback keeps a piece.
// Earlier output stands above the bar, as on a terminal in use: tmux keeps the bottom of its
// screen in place when it rewraps, so rows that grow push the top rows into the scrollback
// before any program can redraw; a bar on one of the top rows of a screen not yet full would
// lose its first rows there.
TEST_F(LauncherTerminal, ABarRewrappedByANarrowedTerminalLeavesNoPieces) {
  Publish("prod", "1.0.0", testing::Noise(6 << 20, 7));
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  ServeSlowly(*server_, archive);
  // Enough lines to put the bar below the rows the rewrapping pushes up, on a screen with blank
  // rows below it and on a full one.
  for (int earlier : {8, 40}) {
    SCOPED_TRACE(std::to_string(earlier) + " lines before");
    std::filesystem::remove_all(Install());
    Tmux tmux("seq " + std::to_string(earlier) + "; " + InstallCommand(home_) + "; sleep 600", 60);
    const std::regex wide_bar(R"(^\[#*-*\] +\d+% .{30,})");
    bool narrowed = false;
    std::string history;
    for (auto deadline = std::chrono::steady_clock::now() + 90s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      history = tmux.History();
      if (history.find("exit=") != std::string::npos) break;
      if (narrowed) continue;
      std::istringstream lines(tmux.Screen());
      for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, wide_bar)) continue;
        tmux.Resize(12);
        narrowed = true;
        break;
      }
    }
    ASSERT_TRUE(narrowed) << "no bar was seen before the install ended:\n" << history;
    EXPECT_NE(history.find("exit=0"), std::string::npos) << history;
    // What a piece of a bar would hold: its ends, its marks, its percentage, sizes or rate.
    for (const std::string piece : {"[", "]", "##", "--", "%", " of ", "/s"}) {
      EXPECT_EQ(history.find(piece), std::string::npos) << piece << " left in:\n" << history;
    }
    EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
  }
}

// A terminal that says it cannot redraw (TERM=dumb, or no TERM at all) gets the lines a pipe
// gets: no carriage return but the terminal's own before each line feed, no escape sequence, no
// bar.
TEST_F(LauncherTerminal, ADumbTerminalGetsThePlainLines) {
  Publish("prod", "1.0.0", testing::Noise(2 << 20, 8));
  for (const std::string term : {"dumb", ""}) {
    SCOPED_TRACE("TERM=" + term);
    std::filesystem::remove_all(Install());
    testing::ProcessOptions options;
    if (term.empty()) {
      options.unset_env.push_back("TERM");
    } else {
      options.set_env["TERM"] = term;
    }
    // script gives the launcher a real pseudo-terminal and copies what it writes there as it is.
    auto run = testing::RunProcess(
        "/usr/bin/env", {"script", "-q", "-e", "-c", InstallCommand(home_), "/dev/null"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("exit=0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Downloading: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('['), std::string::npos) << run.out;
    for (size_t at = run.out.find('\r'); at != std::string::npos; at = run.out.find('\r', at + 1)) {
      ASSERT_EQ(run.out.substr(at, 2), "\r\n") << run.out;  // the terminal's own line ends only
    }
    EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
  }
}

}  // namespace
}  // namespace talmora
