// The whole self-update cycle with real programs: the packaged bootstrap with its shipped
// launcher, a newer launcher build published with talmora-publish exactly as the build lays it
// out, a real X server for the windows, and a loopback repository.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "config/config.h"
#include "platform/process.h"
#include "selfupdate/launcher_home.h"
#include "selfupdate/manager.h"
#include "selfupdate/records.h"
#include "support/launcher_config.h"
#include "support/process.h"
#include "support/test_server.h"
#include "support/x11_screen.h"
#include "ui/layout.h"
#include "ui/view_json.h"
#include "update/launcher_verification.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

release::Manifest BundleOf(const std::string& app) {
  return release::DecodeManifest(platform::ReadFile(app + "/bundle.json").value()).value();
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Publish({"init", repo_}).exit_code, 0);
    server_ = std::make_unique<testing::TestServer>(repo_);
    fs::copy_file(TALMORA_BOOTSTRAP_BINARY, home_.home() + "/bootstrap");
    fs::copy(TALMORA_SHIPPED_APP, home_.home() + "/app", fs::copy_options::recursive);
    fs::copy_file(repo_ + "/metadata/1.root.json", home_.home() + "/root.json");
    testing::WriteLauncherConfig(home_.home() + "/launcher.json", server_->url(), "root.json");
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "launcher log:\n"
                << platform::ReadFile(home_.home() + "/game/launcher.log").value_or("")
                << "bootstrap: " << result_.err << "\n";
    }
  }
  testing::ProcessResult Publish(const std::vector<std::string>& args) {
    auto result = testing::RunProcess(TALMORA_PUBLISH_BINARY, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result;
  }
  // A launcher build that exits 1 before any window, noting its start in HOME/starts.log. Started
  // from the descriptor it was verified through, the script is $0 = /dev/fd/N, a link to itself.
  release::Manifest PublishBroken(const std::string& version, int64_t sequence) {
    const std::string source = dir_ / ("broken-" + version);
    fs::create_directories(source);
    const std::string entry = source + "/" + shipped_.Entry;
    testing::WriteFile(entry, R"sh(#!/bin/sh
echo "$(basename "$(dirname "$(readlink -f "$0")")")" >> "$TALMORA_LAUNCHER_HOME/starts.log"
exit 1
)sh");
    fs::permissions(entry, fs::perms::owner_all);
    testing::WriteFile(source + "/UI-NOTICES.txt", "notices of " + version);
    Publish({"add-launcher", repo_, "--version", version, "--sequence", std::to_string(sequence),
             source});
    release::Manifest published;
    published.Sequence = sequence;
    published.Archive = "launcher/talmora-launcher-" + version + ".zip";
    return published;
  }
  // What the launcher running as `sequence` would stage now.
  Result<std::string> CheckAs(int64_t sequence) {
    selfupdate::Manager manager{home_.home(), sequence,
                                config::LoadConfig(home_.home() + "/launcher.json").value()};
    return manager.Check(Context::Background());
  }
  // Starts bootstrap with the windows on the private X server.
  void Start() {
    testing::ProcessOptions options;
    options.set_env["DISPLAY"] = xvfb_.display();
    options.set_env["TALMORA_VIEW_SNAPSHOT"] = snapshot_;
    options.unset_env = {"WAYLAND_DISPLAY", "TALMORA_LAUNCHER_HOME", "TALMORA_READY_TOKEN"};
    options.working_directory = home_.home();  // where the configuration's "game" directory goes
    runner_ = std::jthread([this, options] {
      result_ = testing::RunProcess(home_.home() + "/bootstrap", {}, options);
      ended_ = true;
    });
  }
  template <typename Condition>
  ui::View Await(Condition condition, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (auto text = platform::ReadFile(snapshot_)) {
        if (auto view = ui::DecodeView(*text); view && condition(*view)) return *view;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the window never showed the expected state";
    return {};
  }
  // The checkpoint once the supervisor has confirmed a build of `sequence`.
  selfupdate::Checkpoint AwaitConfirmed(int64_t sequence) {
    for (int i = 0; i < 200; ++i) {
      auto text = platform::ReadFile(home_.state("confirmed.json"));
      if (text) {
        auto checkpoint = selfupdate::DecodeCheckpoint(*text);
        if (checkpoint && checkpoint->Good.Manifest.Sequence == sequence) return *checkpoint;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "sequence " << sequence << " was never confirmed";
    return {};
  }
  testing::ProcessResult CloseWindow() {
    unsigned long window = testing::FindWindow(xvfb_.display(), "Talmora Launcher", 30);
    EXPECT_NE(window, 0u);
    testing::RequestClose(xvfb_.display(), window);
    runner_.join();
    return result_;
  }

  testing::TempDir dir_;
  std::string repo_ = dir_ / "repo";
  std::string snapshot_ = dir_ / "view.json";
  testing::LauncherHome home_;
  std::unique_ptr<testing::TestServer> server_;
  testing::Xvfb xvfb_;
  std::jthread runner_;
  testing::ProcessResult result_;
  std::atomic<bool> ended_{false};
  const release::Manifest shipped_ = BundleOf(TALMORA_SHIPPED_APP);
  const release::Manifest next_ = BundleOf(TALMORA_NEXT_APP);
};

TEST_F(SelfUpdate, TheShippedBuildStagesTheNextRestartsIntoItAndItIsConfirmed) {
  ASSERT_GT(next_.Sequence, shipped_.Sequence);
  Publish({"add-launcher", repo_, TALMORA_NEXT_APP});
  Start();
  // The shipped build confirms its health and offers the staged next build.
  ui::View offer = Await([&](const ui::View& v) {
    return v.CurrentLauncherVersion == shipped_.Version && v.LauncherVersion == next_.Version &&
           !v.Busy;
  });
  AwaitConfirmed(shipped_.Sequence);
  ASSERT_TRUE(offer.Visible(ui::Button::kRestart) && offer.Enabled(ui::Button::kRestart));
  unsigned long window = testing::FindWindow(xvfb_.display(), "Talmora Launcher", 30);
  ASSERT_NE(window, 0u);
  auto button = ui::layoutFor(1200, 780).Buttons(offer)[ui::Index(ui::Button::kRestart)];
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::XdoTool(xvfb_.display(),
                               {"mousemove", "--window", std::to_string(window),
                                std::to_string((button.left + button.right) / 2),
                                std::to_string((button.top + button.bottom) / 2), "click", "1"}));

  // The launcher exits 23; the supervisor starts the staged build, which confirms.
  Await([&](const ui::View& v) { return v.CurrentLauncherVersion == next_.Version; });
  const auto shown = std::chrono::steady_clock::now() - clicked;
  RecordProperty(
      "restart_to_new_window_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
  auto confirmed = AwaitConfirmed(next_.Sequence);
  EXPECT_EQ(confirmed.Highest, next_.Sequence);
  EXPECT_TRUE(confirmed.Good.Directory.starts_with(home_.state("releases/build-")));
  EXPECT_FALSE(fs::exists(home_.state("failed.json")));

  auto closed = CloseWindow();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
  EXPECT_TRUE(fs::is_empty(home_.state("health")));
}

TEST_F(SelfUpdate, ABrokenBuildFallsBackAndIsNeverStagedAgain) {
  // The next build is staged and was confirmed once (the checkpoint's good build is still the
  // shipped one, so that this run's confirmation shows); then a broken build is staged over it.
  Publish({"add-launcher", repo_, TALMORA_NEXT_APP});
  ASSERT_EQ(CheckAs(shipped_.Sequence).value(), next_.Version);
  testing::WriteFile(
      home_.state("confirmed.json"),
      selfupdate::EncodeCheckpoint({next_.Sequence, {home_.home() + "/app", shipped_}}));
  const int64_t broken_sequence = next_.Sequence + 1;
  auto broken = PublishBroken("9.9.9", broken_sequence);
  ASSERT_EQ(CheckAs(next_.Sequence).value(), "9.9.9");
  const std::string staged = home_.Record("installed.json");
  const int archives = server_->requests("talmora-launcher-");
  const int manifests = server_->requests("linux-amd64.json");

  Start();
  // The broken build ends without confirming; the supervisor falls back to the good build in the
  // same run, whose own check refuses the broken build, held back meanwhile in suspect.json.
  Await([&](const ui::View& v) { return v.CurrentLauncherVersion == next_.Version; });
  EXPECT_EQ(home_.Starts(),
            std::vector<std::string>{update::DecodeState(staged)->Current.Directory});
  // Held back while the good build comes up, and recorded failed once it has (right after the
  // checkpoint).
  AwaitConfirmed(next_.Sequence);
  for (int i = 0; i < 100 && !fs::exists(home_.state("failed.json")); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(home_.Record("failed.json"), "{\"" + selfupdate::candidateKey(broken) + "\":true}");
  // The good build's check fetched the signed manifest and went no further.
  for (int i = 0; i < 200 && server_->requests("linux-amd64.json") == manifests; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(server_->requests("linux-amd64.json"), manifests);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server_->requests("talmora-launcher-"), archives) << "nothing downloaded";
  EXPECT_EQ(home_.Record("installed.json"), staged) << "nothing staged again";
  EXPECT_EQ(Await([](const ui::View&) { return true; }).LauncherVersion, "");
  auto closed = CloseWindow();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;

  // The same sequence under another archive name is a different build, and is staged.
  PublishBroken("9.9.9-b", broken_sequence);
  EXPECT_EQ(CheckAs(next_.Sequence).value(), "9.9.9-b");
}

// Starts that any launcher build would fail, as users make them every day (from a remote shell,
// with a mistyped flag, with a folder the launcher cannot create), never cost the staged update:
// the supervisor blames the new build only when a fallback comes up in the same run.
TEST_F(SelfUpdate, StartsThatAnyBuildWouldFailNeverLoseTheStagedUpdate) {
  Publish({"add-launcher", repo_, TALMORA_NEXT_APP});
  ASSERT_EQ(CheckAs(shipped_.Sequence).value(), next_.Version);
  const std::string config = home_.home() + "/launcher.json";
  const std::string good_config = platform::ReadFile(config).value();
  testing::WriteFile(dir_ / "a-file", "x");
  std::string unmakeable_config = good_config;
  const std::string game = R"("install_dir":"game")";
  ASSERT_NE(good_config.find(game), std::string::npos);
  unmakeable_config.replace(good_config.find(game), game.size(),
                            R"("install_dir":")" + (dir_ / "a-file") + R"(/game")");
  // With a display, a desktop start that fails shows the error in a box until it is closed; a
  // headless run (the launcher's parser ends it without a window) never shows one.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool display;
    std::string config;  // replaces launcher.json for the run when not empty
    int status;
    std::string err_has, out;
    bool box;
  } cases[] = {
      {"no display",
       {},
       false,
       "",
       1,
       "no display to open the launcher window on; use -action for a headless run\n",
       "",
       false},
      {"an undefined flag", {"-v"}, true, "", 2, "flag provided but not defined: -v", "", false},
      {"the version asked in another spelling",
       {"-version=true"},
       true,
       "",
       0,
       "",
       next_.Version + "\n",
       false},
      {"an unknown environment",
       {"-env", "staging"},
       true,
       "",
       1,
       "invalid environment \"staging\": choose prod, qa or dev",
       "",
       true},
      {"an install_dir that cannot be made",
       {},
       true,
       unmakeable_config,
       1,
       "not a directory",
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(config, c.config.empty() ? good_config : c.config);
    testing::ProcessOptions options;
    options.unset_env = {"WAYLAND_DISPLAY", "TALMORA_LAUNCHER_HOME", "TALMORA_READY_TOKEN"};
    if (c.display) {
      options.set_env["DISPLAY"] = xvfb_.display();
    } else {
      options.unset_env.push_back("DISPLAY");
    }
    options.working_directory = home_.home();
    auto run = testing::RunClosingWindow(xvfb_.display(), "Talmora Launcher",
                                         home_.home() + "/bootstrap", c.args, options);
    if (c.box) {
      EXPECT_TRUE(run.shown) << "no message box; the X server needs core fonts (xfonts-base)";
      EXPECT_TRUE(run.waited) << "the run must wait for the box";
    } else {
      EXPECT_FALSE(run.shown) << "a box nobody may see";
    }
    const testing::ProcessResult& ran = run.result;
    EXPECT_EQ(ran.exit_code, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.err_has), std::string::npos) << ran.err;
    if (!c.out.empty()) {
      EXPECT_EQ(ran.out, c.out);
    }
    for (const char* record : {"failed.json", "attempt.json", "suspect.json"}) {
      EXPECT_FALSE(fs::exists(home_.state(record))) << record;
    }
  }
  testing::WriteFile(config, good_config);

  // The next ordinary start runs the staged build, which comes up and is confirmed.
  Start();
  Await([&](const ui::View& v) { return v.CurrentLauncherVersion == next_.Version; });
  EXPECT_EQ(AwaitConfirmed(next_.Sequence).Highest, next_.Sequence);
  auto closed = CloseWindow();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
  EXPECT_FALSE(fs::exists(home_.state("failed.json")));
}

TEST_F(SelfUpdate, AKilledCheckLeavesNothingStagedAndTheNextRunResumesIt) {
  Publish({"add-launcher", repo_, TALMORA_NEXT_APP});
  std::string target;
  for (const auto& entry : fs::directory_iterator(repo_ + "/targets/launcher")) {
    if (entry.path().extension() == ".zip")
      target = "/targets/launcher/" + entry.path().filename().string();
  }
  const std::string archive = platform::ReadFile(repo_ + target).value();
  const size_t half = archive.size() / 2;
  std::atomic<bool> hold{true};
  std::atomic<size_t> resumed_from{0};
  server_->Override(target, [&](const httplib::Request& request, httplib::Response& response) {
    if (!request.ranges.empty()) resumed_from = request.ranges.front().first;
    response.set_content_provider(
        archive.size(), "application/zip",
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= half && hold) {
            std::this_thread::sleep_for(20ms);
            return sink.is_writable();
          }
          const size_t end = hold ? std::min(offset + length, half) : offset + length;
          return sink.write(archive.data() + offset, std::min(end - offset, size_t{65536}));
        });
  });

  // The shipped launcher, started as the supervisor would start it, is killed with half of the
  // next build downloaded.
  platform::ProcessSpec spec;
  spec.executable = home_.home() + "/app/" + shipped_.Entry;
  spec.args = {"-config", home_.home() + "/launcher.json"};
  spec.environment = platform::CurrentEnvironment();
  spec.environment.push_back("DISPLAY=" + xvfb_.display());
  spec.environment.push_back("TALMORA_LAUNCHER_HOME=" + home_.home());
  spec.working_directory = home_.home();
  auto pid = platform::StartProcess(spec);
  ASSERT_TRUE(pid) << pid.error().message();
  auto downloaded = [&] {
    int64_t most = 0;
    if (fs::exists(home_.state("downloads"))) {
      for (const auto& entry : fs::recursive_directory_iterator(home_.state("downloads"))) {
        if (entry.is_regular_file()) most = std::max<int64_t>(most, entry.file_size());
      }
    }
    return most;
  };
  for (int i = 0; i < 400 && downloaded() < static_cast<int64_t>(half); ++i)
    std::this_thread::sleep_for(25ms);
  ASSERT_GE(downloaded(), static_cast<int64_t>(half));
  ASSERT_TRUE(platform::KillProcess(*pid));
  (void)platform::WaitExitCode(*pid);
  EXPECT_FALSE(fs::exists(home_.state("installed.json"))) << "nothing is staged";

  // The supervisor starts the shipped build again, whose check resumes and stages the build.
  hold = false;
  Start();
  Await([&](const ui::View& v) { return v.LauncherVersion == next_.Version; });
  EXPECT_GE(resumed_from.load(), half) << "the download resumed";
  auto state = update::DecodeState(home_.Record("installed.json"));
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->Current.Manifest, next_);
  EXPECT_TRUE(update::VerifyLauncher(home_.state("releases/" + state->Current.Directory), next_));
  auto closed = CloseWindow();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

}  // namespace
}  // namespace talmora
