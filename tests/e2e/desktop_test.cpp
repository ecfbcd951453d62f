// The launcher people see: the real launcher's window on a private X server, driven with the
// mouse and the keyboard, and its pixels checked against what talmora-frame renders for the
// state the window reports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/launcher_install_fixture.h"
#include "render/image.h"
#include "support/x11_screen.h"
#include "tuf/updater.h"
#include "ui/layout.h"
#include "ui/view_json.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Desktop : public LauncherInstall {
 protected:
  // Starts the launcher's window in the background; `config` false runs it without a file.
  void Open(bool config = true) {
    testing::ProcessOptions options;
    options.set_env["DISPLAY"] = xvfb_.display();
    options.set_env["TALMORA_VIEW_SNAPSHOT"] = snapshot_;
    options.unset_env = {"WAYLAND_DISPLAY"};
    std::vector<std::string> args;
    if (!config) args = {"-config", dir_ / "absent.json"};
    runner_ = std::jthread([this, config, args, options] {
      result_ = config ? testing::RunLauncher(kLauncher, home_, {}, options)
                       : testing::RunProcess(kLauncher, args, options);
      ended_ = true;
    });
    window_ = testing::FindWindow(xvfb_.display(), "Talmora Launcher", 30);
    if (window_ == 0) {
      for (int i = 0; i < 50 && !ended_; ++i) std::this_thread::sleep_for(100ms);
      FAIL() << "no window appeared on display \"" << xvfb_.display() << "\"; the launcher "
             << (ended_ ? "exited with " + std::to_string(result_.exit_code) + ": " + result_.err
                        : std::string("is still running"));
    }
  }
  // The view on screen once `condition` holds for it (at most 20 s).
  template <typename Condition>
  ui::View Await(Condition condition) {
    for (int i = 0; i < 400; ++i) {
      auto text = platform::ReadFile(snapshot_);
      if (text) {
        auto view = ui::DecodeView(*text);
        if (view && condition(*view)) return *view;
      }
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the window never showed the expected state";
    return {};
  }
  // The window's pixels are exactly the renderer's for the state it reports (apart from the
  // details box, which the window draws over the frame while it is open).
  void ExpectRendererPixels() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const auto before = platform::ReadFile(snapshot_).value_or("");
      const auto flags = platform::ReadFile(snapshot_ + ".frame").value_or("");
      render::Image screen = testing::Screenshot(xvfb_.display(), window_);
      if (platform::ReadFile(snapshot_).value_or("") != before) continue;  // changed meanwhile
      std::vector<std::string> args;
      std::istringstream words(flags);
      for (std::string word; words >> word;) args.push_back(word);
      testing::WriteFile(dir_ / "shown.json", before);
      args.insert(args.end(), {dir_ / "shown.json", dir_ / "rendered.png"});
      auto rendered = testing::RunProcess(TALMORA_FRAME_BINARY, args);
      ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
      auto png = platform::ReadFile(dir_ / "rendered.png").value();
      auto expected = render::DecodePng(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size())).value();
      ASSERT_EQ(screen.width, expected.width);
      ASSERT_EQ(screen.height, expected.height);
      const auto view = ui::DecodeView(before).value();
      const auto details = ui::layoutFor(screen.width, screen.height).Details();
      int64_t off = 0;
      for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
          if (view.DetailsOpen && details.Contains(x, y)) continue;
          for (int c = 0; c < 3; ++c) {
            off += std::abs(int(screen.Row(y)[x * 4 + c]) - int(expected.Row(y)[x * 4 + c])) > 2;
          }
        }
      }
      EXPECT_EQ(off, 0) << "channel values that differ from the renderer's frame";
      return;
    }
    ADD_FAILURE() << "the window never held still long enough for a screenshot";
  }
  void Key(const std::string& key) { ASSERT_TRUE(testing::XdoTool(xvfb_.display(), {"key", "--window", std::to_string(window_), key})); }
  void ClickAt(int x, int y) {
    ASSERT_TRUE(testing::XdoTool(xvfb_.display(), {"mousemove", "--window", std::to_string(window_),
                                                   std::to_string(x), std::to_string(y), "click", "1"}));
  }
  testing::ProcessResult Close() {
    testing::RequestClose(xvfb_.display(), window_);
    runner_.join();
    return result_;
  }

  testing::Xvfb xvfb_;
  std::string snapshot_ = dir_ / "view.json";
  unsigned long window_ = 0;
  std::jthread runner_;
  testing::ProcessResult result_;
  std::atomic<bool> ended_{false};
};

TEST_F(Desktop, WithoutConfigurationTheWindowShowsTheErrorAndTheKeyboardWorks) {
  Open(false);
  ui::View first = Await([](const ui::View& v) { return !v.Configured && !v.Status.empty(); });
  EXPECT_TRUE(first.Status.starts_with("launcher is not configured: open ")) << first.Status;
  ExpectRendererPixels();
  auto hints = testing::WindowSizeHints(xvfb_.display(), window_);
  EXPECT_EQ(hints.min_width, 980);
  EXPECT_EQ(hints.min_height, 670);
  EXPECT_EQ(hints.max_width, 4096);
  // The first enabled control has the focus ("View details"); Enter clicks it once.
  Key("Return");
  Await([](const ui::View& v) { return v.DetailsOpen; });
  ExpectRendererPixels();
  Key("Tab");  // to "Settings", then Space toggles the settings panel
  Key("space");
  Await([](const ui::View& v) { return v.SettingsOpen && !v.DetailsOpen; });
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, InstallWithAClickAndSeeItReady) {
  Publish("prod", "1.0.0", "level one");
  Open();
  Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
  ClickAt(972, 413);  // the primary slot: "Install game"
  ui::View ready = Await([](const ui::View& v) { return !v.Busy && v.Version == "1.0.0"; });
  EXPECT_FALSE(ready.Failed) << ready.Status;
  EXPECT_EQ(ready.primary(), ui::buttonPlay);
  ExpectRendererPixels();
  EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, EscapeCancelsASlowDownloadAndCloseWaitsUntilNothingRuns) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  // The trickle below answers every request with the whole archive: the whole-archive road.
  UseArchiveTransfer();
  const std::string archive = platform::ReadFile(dir_ / "build-1.0.0.zip").value();
  std::atomic<bool> stop{false};
  server_->Override("/targets/" + tuf::HashPrefixedPath(manifest.Archive, Sha256Hex(archive)),
                    [&](const httplib::Request&, httplib::Response& res) {
                      res.set_content_provider(archive.size(), "application/zip",
                                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (stop || offset >= 4'200) return false;
                                                 if (offset >= 4'000) std::this_thread::sleep_for(100ms);
                                                 return sink.write(archive.data() + offset, offset < 4'000 ? 4'000 : 1);
                                               });
                    });
  Open();
  Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
  ClickAt(972, 413);
  Await([](const ui::View& v) { return v.Phase == "downloading" && v.Done > 0; });
  testing::RequestClose(xvfb_.display(), window_);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(ended_) << "a close while busy is ignored";
  Key("Escape");
  ui::View cancelled = Await([](const ui::View& v) { return !v.Busy && v.Cancelled; });
  EXPECT_EQ(cancelled.Status, "Update cancelled. You can resume whenever you’re ready.");
  ExpectRendererPixels();
  stop = true;
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

}  // namespace
}  // namespace talmora
