// The launcher people see: the real launcher's window on a private X server, driven with the
// mouse and the keyboard, and its pixels checked against what talmora-frame renders for the
// state the window reports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "archive/zip_directory.h"
#include "e2e/launcher_install_fixture.h"
#include "news/news.h"
#include "news/news_site.h"
#include "render/image.h"
#include "support/connect_proxy.h"
#include "support/range_file_server.h"
#include "support/x11_screen.h"
#include "tuf/updater.h"
#include "ui/format.h"
#include "ui/view_json.h"

namespace talmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Desktop : public LauncherInstall {
 protected:
  // Serves the archive of `manifest` (the zip at `zip`) as a download that sends 4,000 bytes at
  // once and then a byte every 100 ms, until `stop` or `limit` bytes: one that runs for as long
  // as the test lets it.
  void TrickleArchive(const release::Manifest& manifest, const std::string& zip,
                      const std::atomic<bool>& stop, size_t limit = SIZE_MAX) {
    auto archive = std::make_shared<const std::string>(platform::ReadFile(zip).value());
    server_->Override(
        "/targets/" + tuf::HashPrefixedPath(manifest.Archive, Sha256Hex(*archive)),
        [archive, &stop, limit](const httplib::Request&, httplib::Response& res) {
          res.set_content_provider(
              archive->size(), "application/zip",
              [archive, &stop, limit](size_t offset, size_t, httplib::DataSink& sink) {
                if (stop || offset >= limit) return false;
                if (offset >= 4'000) std::this_thread::sleep_for(100ms);
                return sink.write(archive->data() + offset, offset < 4'000 ? 4'000 - offset : 1);
              });
        });
  }

  // Starts the launcher's window in the background; `config` false runs it without a file.
  void Open(bool config = true) {
    testing::ProcessOptions options;
    options.set_env["DISPLAY"] = xvfb_->display();
    options.set_env["TALMORA_VIEW_SNAPSHOT"] = snapshot_;
    options.unset_env = {"WAYLAND_DISPLAY"};
    for (const auto& [name, value] : extra_env_) options.set_env[name] = value;
    std::vector<std::string> args;
    if (!config) args = {"-config", dir_ / "absent.json"};
    if (!kEmulator.empty()) WineOnThisDisplay();
    // Whatever an earlier launcher left there is not this one's view.
    fs::remove(snapshot_);
    fs::remove(snapshot_ + ".frame");
    runner_ = std::jthread([this, config, args, options] {
      if (config) {
        result_ = RunLauncherUnderTest(home_, {}, options);
      } else if (kEmulator.empty()) {
        result_ = testing::RunProcess(kLauncher, args, options);
      } else {
        std::vector<std::string> command = args;
        command.insert(command.begin(), kLauncher);
        result_ = testing::RunProcess(kEmulator, command, options);
      }
      ended_ = true;
    });
    window_ = testing::FindWindow(xvfb_->display(), "Talmora Launcher", 30);
    if (window_ == 0) {
      for (int i = 0; i < 50 && !ended_; ++i) std::this_thread::sleep_for(100ms);
      FAIL() << "no window appeared on display \"" << xvfb_->display() << "\"; the launcher "
             << (ended_ ? "exited with " + std::to_string(result_.exit_code) + ": " + result_.err
                        : std::string("is still running"));
    }
  }
  ~Desktop() override {
    // The prefix's server and its desktop outlive the programs they served: ended with the test.
    if (!kEmulator.empty()) (void)testing::RunProcess("/bin/sh", {"-c", "wineserver -k"});
  }
  // Wine's desktop (its explorer.exe, which places windows and routes the pointer) takes the
  // X display of the program that starts it, once per wine server: the server of the
  // emulator's prefix starts again here, on this test's display, before the launcher does
  // (its services then inherit none of the launcher's pipes). The prefix is the desktop tests'
  // own, so that no other test loses its server meanwhile.
  void WineOnThisDisplay() {
    testing::ProcessOptions options;
    options.set_env["DISPLAY"] = xvfb_->display();
    auto started = testing::RunProcess(
        "/bin/sh",
        {"-c",
         // The server and the services it starts keep no pipe of ours open. The server runs in
         // the prefix's folder, which a first run has to make.
         "exec >/dev/null 2>&1 </dev/null; mkdir -p \"$WINEPREFIX\"; wineserver -k; "
         "wineserver -p && \"$0\" cmd /c exit",
         kEmulator},
        options);
    ASSERT_EQ(started.exit_code, 0) << started.err;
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
  // The window's pixels are exactly the renderer's for the state it reports, the details box
  // included.
  void ExpectRendererPixels() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const auto before = platform::ReadFile(snapshot_).value_or("");
      const auto flags = platform::ReadFile(snapshot_ + ".frame").value_or("");
      render::Image screen = testing::Screenshot(xvfb_->display(), window_);
      if (platform::ReadFile(snapshot_).value_or("") != before) continue;  // changed meanwhile
      std::vector<std::string> args;
      std::istringstream words(flags);
      for (std::string word; words >> word;) args.push_back(word);
      testing::WriteFile(dir_ / "shown.json", before);
      args.insert(args.end(), {dir_ / "shown.json", dir_ / "rendered.png"});
      // The renderer of the launcher under test: talmora-frame.exe for launcher.exe, under the
      // same emulator, since Windows draws its glyphs with its own rasterizer.
      const std::string frame = UnderTest("TALMORA_FRAME_UNDER_TEST", TALMORA_FRAME_BINARY);
      if (!kEmulator.empty()) args.insert(args.begin(), frame);
      auto rendered = testing::RunProcess(kEmulator.empty() ? frame : kEmulator, args);
      ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
      auto png = platform::ReadFile(dir_ / "rendered.png").value();
      auto expected =
          render::DecodePng(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()))
              .value();
      ASSERT_EQ(screen.width, expected.width);
      ASSERT_EQ(screen.height, expected.height);
      int64_t off = 0;
      for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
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
  void Key(const std::string& key) {
    ASSERT_TRUE(
        testing::XdoTool(xvfb_->display(), {"key", "--window", std::to_string(window_), key}));
  }
  void ClickAt(int x, int y) {
    ASSERT_TRUE(
        testing::XdoTool(xvfb_->display(), {"mousemove", "--window", std::to_string(window_),
                                            std::to_string(x), std::to_string(y), "click", "1"}));
  }
  testing::ProcessResult Close() {
    testing::RequestClose(xvfb_->display(), window_);
    runner_.join();
    return result_;
  }

  // A fresh X server, as a desktop with other settings.
  void RestartX(const testing::XvfbOptions& options) {
    xvfb_.reset();
    xvfb_.emplace(options);
  }
  // Waits until the launcher has ended (at most `seconds`); a launcher still running then is
  // killed so that the test can end.
  bool Ends(int seconds) {
    for (int i = 0; i < seconds * 20 && !ended_; ++i) std::this_thread::sleep_for(50ms);
    const bool on_its_own = ended_;
    if (!on_its_own) {
      if (const int pid = testing::WindowPid(xvfb_->display(), window_); pid > 0)
        ::kill(pid, SIGKILL);
    }
    runner_.join();
    return on_its_own;
  }
  // The talmora-frame flags of the frame on screen once they hold `part` (at most 10 s); ""
  // when they never do.
  std::string AwaitFrame(const std::string& part) {
    for (int i = 0; i < 200; ++i) {
      const std::string flags = platform::ReadFile(snapshot_ + ".frame").value_or("");
      if (flags.find(part) != std::string::npos) return flags;
      std::this_thread::sleep_for(50ms);
    }
    return "";
  }

  std::optional<testing::Xvfb> xvfb_{std::in_place};
  std::map<std::string, std::string> extra_env_;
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
  // The X11 window tells the window manager its limits. Wine keeps a Win32 window's limits
  // (WM_GETMINMAXINFO) to itself and applies them to the resizes it makes: nothing to read here.
  if (kEmulator.empty()) {
    auto hints = testing::WindowSizeHints(xvfb_->display(), window_);
    EXPECT_EQ(hints.min_width, 980);
    EXPECT_EQ(hints.min_height, 670);
    EXPECT_EQ(hints.max_width, 4096);
  }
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
  EXPECT_EQ(ready.primary(), ui::Button::kPlay);
  ExpectRendererPixels();
  EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, EscapeCancelsASlowDownloadAndCloseWaitsUntilNothingRuns) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  // The trickle below answers every request with the whole archive: the whole-archive transfer.
  UseArchiveTransfer();
  std::atomic<bool> stop{false};
  TrickleArchive(manifest, dir_ / "build-1.0.0.zip", stop, 4'200);
  Open();
  Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
  ClickAt(972, 413);
  Await([](const ui::View& v) { return v.Phase == update::Phase::kDownloading && v.Done > 0; });
  testing::RequestClose(xvfb_->display(), window_);
  // The key comes after the close request: once the window has answered the key, it has seen
  // the close too.
  Key("Escape");
  ui::View cancelled = Await([](const ui::View& v) { return !v.Busy && v.Cancelled; });
  EXPECT_FALSE(ended_) << "a close while busy is ignored";
  EXPECT_EQ(cancelled.Status, "Update cancelled. You can resume whenever you’re ready.");
  ExpectRendererPixels();
  stop = true;
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

// A game build whose level is `size` random (incompressible) bytes, stored so that a cut
// download of it resumes by range, published on a server that logs the ranges it is asked for.
class DesktopRanges : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    range_server_ = std::make_unique<testing::RangeFileServer>(repo_.directory());
    testing::WriteLauncherConfig(home_ + "/launcher.json", range_server_->url(),
                                 repo_.trusted_root());
  }
  release::Manifest PublishLevels(const std::string& version,
                                  const std::map<std::string, int64_t>& sizes) {
    testing::GameBuildContent content;
    content.game = kGame;
    for (const auto& [name, size] : sizes) {
      // The same name and size, the same content, in every build.
      std::mt19937_64 random(std::hash<std::string>{}(name) ^ static_cast<uint64_t>(size));
      std::string bytes(static_cast<size_t>(size), '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      content.data[name] = bytes;
      content.stored.insert(name);
    }
    auto build = testing::MakeGameBuild(dir_.path(), version, content);
    build.manifest.Environment = "prod";
    testing::PublishGameBuild(repo_, "prod", build.manifest, build.archive_file);
    archive_ = platform::ReadFile(build.archive_file).value();
    return build.manifest;
  }
  std::string Target() const { return Sha256Hex(archive_); }
  // Where the stored data of entry `name` lies in the archive: after its local header.
  int64_t DataOffset(const std::string& name) const {
    const auto length = static_cast<int64_t>(archive_.size());
    auto end = archive::ReadZipEnd(archive_, length).value();
    auto entries =
        archive::ReadZipDirectory(
            std::string_view(archive_).substr(end.directory_offset, end.directory_size), end)
            .value();
    for (const auto& entry : entries) {
      if (entry.name != name) continue;
      const auto at = static_cast<size_t>(entry.local_offset);
      auto little = [&](size_t i) {
        return static_cast<int64_t>(static_cast<uint8_t>(archive_[at + i])) |
               static_cast<int64_t>(static_cast<uint8_t>(archive_[at + i + 1])) << 8;
      };
      return entry.local_offset + 30 + little(26) + little(28);
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  // The ranges asked of the archive from request `first` on, without the reads of its tail (the
  // central directory, read by every check and install), as [from, to] pairs.
  std::vector<std::pair<int64_t, int64_t>> EntryRanges(size_t first = 0) const {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const auto asked = range_server_->ranges(Target());
    for (size_t i = first; i < asked.size(); ++i) {
      int64_t from = 0, to = 0;
      EXPECT_EQ(std::sscanf(asked[i].c_str(), "bytes=%ld-%ld", &from, &to), 2) << asked[i];
      if (to != static_cast<int64_t>(archive_.size()) - 1) ranges.emplace_back(from, to);
    }
    return ranges;
  }
  // The bytes of `name` in the unfinished build an interrupted install left.
  int64_t KeptOnDisk(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(Install() + "/releases")) {
      if (entry.path().filename().string().starts_with("unfinished-") &&
          fs::exists(entry.path() / name)) {
        return static_cast<int64_t>(fs::file_size(entry.path() / name));
      }
    }
    return 0;
  }
  // Moves the keyboard focus to `button` with Tab (at most once round the controls).
  void FocusWithTab(ui::Button button) {
    const std::string wanted = "--focus " + std::to_string(ui::ButtonNumber(button)) + " ";
    for (size_t i = 0; i <= ui::kButtonCount; ++i) {
      if (platform::ReadFile(snapshot_ + ".frame").value_or("").find(wanted) != std::string::npos)
        return;
      Key("Tab");
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "Tab never reached control " << ui::ButtonNumber(button);
  }

  std::unique_ptr<testing::RangeFileServer> range_server_;
  std::string archive_;
};

TEST_F(DesktopRanges, PausedByClickAndKeyResumedAfterARestartUnderTheChosenLimit) {
  constexpr int64_t kLevel = 3 << 20;
  PublishLevels("1.0.0", {{"data/level.pak", kLevel}});
  Open();
  Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
  // The limit chosen in the settings, saved beside the environment.
  ClickAt(1108, 45);
  Await([](const ui::View& v) { return v.SettingsOpen; });
  ClickAt(256, 421);  // "1 MiB/s"
  Await([](const ui::View& v) { return v.DownloadLimit == 1 << 20; });
  ExpectRendererPixels();
  ClickAt(1108, 45);
  Await([](const ui::View& v) { return !v.SettingsOpen; });

  // Paused with a click beside "Cancel update": idle, with what came on disk.
  ClickAt(972, 413);
  Await([](const ui::View& v) { return v.Phase == update::Phase::kDownloading && v.Done > 0; });
  Await([this](const ui::View&) { return KeptOnDisk("data/level.pak") >= 256 << 10; });
  ClickAt(881, 466);  // "Pause"
  ui::View paused = Await([](const ui::View& v) { return !v.Busy && v.Paused; });
  EXPECT_EQ(paused.primary(), ui::Button::kResume);
  EXPECT_FALSE(paused.Cancelled || paused.Failed) << paused.Status;
  const int64_t first = KeptOnDisk("data/level.pak");
  EXPECT_GT(first, 0);
  ExpectRendererPixels();

  // Resumed with Tab and Enter, paused again with Tab and Space.
  FocusWithTab(ui::Button::kResume);
  Key("Return");
  Await([](const ui::View& v) { return v.Busy && v.Phase == update::Phase::kDownloading; });
  Await([this, first](const ui::View&) {
    return KeptOnDisk("data/level.pak") >= first + (256 << 10);
  });
  FocusWithTab(ui::Button::kPause);
  Key("space");
  Await([](const ui::View& v) { return !v.Busy && v.Paused; });
  const int64_t kept = KeptOnDisk("data/level.pak");
  EXPECT_GT(kept, first);
  ASSERT_LT(kept, kLevel) << "the limit lets the test pause before the end";
  auto closed = Close();  // nothing runs while paused
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
  EXPECT_EQ(KeptOnDisk("data/level.pak"), kept);
  EXPECT_NE(
      platform::ReadFile(Install() + "/settings.json").value().find(R"("download_limit":1048576)"),
      std::string::npos);

  // The next start offers "Resume" for the same build, which fetches only what is not on disk,
  // no faster than the limit.
  const size_t before_restart = range_server_->ranges(Target()).size();
  ended_ = false;
  Open();
  ui::View offered = Await([](const ui::View& v) { return !v.Busy && v.Paused; });
  EXPECT_EQ(offered.primary(), ui::Button::kResume);
  ExpectRendererPixels();
  const auto resumed_at = std::chrono::steady_clock::now();
  ClickAt(972, 413);
  ui::View ready = Await([](const ui::View& v) { return !v.Busy && v.Version == "1.0.0"; });
  const auto took = std::chrono::steady_clock::now() - resumed_at;
  EXPECT_FALSE(ready.Failed || ready.Paused) << ready.Status;
  EXPECT_EQ(State().Current.Manifest.Version, "1.0.0");
  // At 1 MiB/s the rest of the level takes its size in seconds, less the last piece (1/8 s).
  EXPECT_GE(took, std::chrono::milliseconds((kLevel - kept) * 1000 / (1 << 20) - 250));
  const int64_t data = DataOffset("data/level.pak");
  const auto resumed = EntryRanges(before_restart);
  ASSERT_FALSE(resumed.empty()) << "the rest came by range";
  for (const auto& [from, to] : resumed) {
    EXPECT_TRUE(to < data || from >= data + kept)
        << "bytes " << from << "-" << to << " were on disk already (" << data << "+" << kept << ")";
  }
  closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(DesktopRanges, TheSizeShownBeforeAnUpdateIsWhatTheUpdateFetches) {
  PublishLevels("1.0.0", {{"data/level.pak", 300 << 10}});
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // The update keeps the game and the level and brings a new file.
  PublishLevels("1.1.0", {{"data/level.pak", 300 << 10}, {"data/more.pak", 200 << 10}});
  auto check = Launcher({"-action", "check"});
  ASSERT_EQ(check.exit_code, 0) << check.err;
  Open();
  ui::View offered = Await([](const ui::View& v) {
    return !v.Busy && v.UpdateAvailable && v.AvailableVersion == "1.1.0";
  });
  ASSERT_GT(offered.FetchSize, 200 << 10);
  EXPECT_EQ(offered.Message(), ui::UpdateSizeNote("1.1.0", offered.FetchSize));
  EXPECT_NE(check.out.find(ui::UpdateSizeNote("1.1.0", offered.FetchSize)), std::string::npos)
      << "the headless check prints the same figure:\n"
      << check.out;
  ExpectRendererPixels();
  const size_t before = range_server_->ranges(Target()).size();
  ClickAt(972, 413);
  Await([](const ui::View& v) { return !v.Busy && v.Version == "1.1.0"; });
  int64_t fetched = 0;
  for (const auto& [from, to] : EntryRanges(before)) fetched += to - from + 1;
  EXPECT_EQ(fetched, offered.FetchSize);
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, AHostileNewsPageLeavesANoteAndNeverOutlivesTheWindow) {
  // The news site built into the launcher, reached through a proxy as any user's could be.
  testing::TempDir site;
  const auto certificates =
      testing::MakeTestCertificates(site.path(), {std::string(news::NewsHost())});
  // While `hold` is set the page is sent in part and then held back: the launcher is still
  // reading it. Declared before the server, whose threads may still be sending it.
  std::atomic<bool> hold{false}, sending{false};
  testing::TestServer news_server(site.path(), certificates.server);
  testing::ConnectProxy proxy(news_server.port());
  std::mutex page_mu;
  std::string page;
  news_server.Override("/news", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(page_mu);
    if (!hold) return res.set_content(page, "text/html");
    res.set_chunked_content_provider(
        "text/html", [&, part = page.substr(0, page.size() / 2)](size_t, httplib::DataSink& sink) {
          const bool sent = sink.write(part.data(), part.size());
          sending = true;
          for (int i = 0; i < 300 && hold && sent; ++i) std::this_thread::sleep_for(100ms);
          sink.done();
          return true;
        });
  });
  extra_env_ = {{"HTTPS_PROXY", proxy.url()}, {"SSL_CERT_FILE", certificates.ca}};
  auto repeat = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string list = R"(<section class="news-list"><article class="news-item"><h3>)"
                           R"(<a href="/news/5">Patch notes</a></h3></article></section>)";
  const std::string unavailable = "News unavailable. Game updates are unaffected.";
  struct Case {
    std::string name, page, note;
    int count;
  } cases[] = {
      {"a post", list, "", 1},
      {"300,000 nested spans (1.8 MB)",
       R"(<section class="news-list">)" + repeat("<span>", 300'000), unavailable, 0},
      {"100,000 nested divs", repeat("<div>", 100'000) + list, unavailable, 0},
      {"a 4 MiB page of <b><p>", list + repeat("<b><p>", news::kMaxPageBytes / 6 - 100),
       unavailable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(page_mu);
      page = c.page;
    }
    ended_ = false;
    Open(false);
    const ui::View shown = Await([](const ui::View& v) { return v.NewsNote != "Loading news…"; });
    EXPECT_EQ(shown.NewsNote, c.note);
    EXPECT_EQ(shown.News.Count, c.count);
    testing::RequestClose(xvfb_->display(), window_);
    EXPECT_TRUE(Ends(10)) << "the launcher outlived its window";
    EXPECT_EQ(result_.exit_code, 0) << result_.err;
  }
  // Closed while the page is still being read: the news task never holds the process.
  {
    std::lock_guard lock(page_mu);
    page = list + repeat("<p>news</p>", 100'000);
  }
  hold = true;
  ended_ = false;
  Open(false);
  for (int i = 0; i < 300 && !sending; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(sending) << "the news page was never asked for";
  EXPECT_EQ(Await([](const ui::View&) { return true; }).NewsNote, "Loading news…");
  testing::RequestClose(xvfb_->display(), window_);
  EXPECT_TRUE(Ends(10)) << "the launcher outlived its window";
  EXPECT_EQ(result_.exit_code, 0) << result_.err;
  hold = false;
  EXPECT_GE(proxy.tunnels(), 4) << "the news were not fetched through the proxy";
}

TEST_F(Desktop, TheDesktopsScaleSizesTheWindowInsideTheScreen) {
  struct Case {
    std::string name;
    testing::XvfbOptions x;
    std::string resources;
    testing::WindowSize size, minimum;
  } cases[] = {
      {"Xft.dpi 144 on a 144 dpi screen",
       {"1920x1200x24", 144},
       "Xft.dpi:\t144\n",
       {1800, 1170},
       {1470, 1005}},
      {"the screen's 144 dpi without Xft.dpi",
       {"1920x1200x24", 144},
       "",
       {1800, 1170},
       {1470, 1005}},
      {"Xft.dpi 120 over the screen's 96",
       {"1920x1200x24", 96},
       "Xft.dpi: 120\n",
       {1500, 975},
       {1225, 837}},
      {"96 dpi", {"1920x1200x24", 96}, "Xcursor.size: 24\n", {1200, 780}, {980, 670}},
      {"a small screen at 144 dpi",
       {"1280x800x24", 144},
       "Xft.dpi: 144\n",
       {1280, 800},
       {1280, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestartX(c.x);
    if (!c.resources.empty()) testing::SetResources(xvfb_->display(), c.resources);
    ended_ = false;
    Open(false);
    Await([](const ui::View& v) { return !v.Configured; });
    const auto size = testing::WindowGeometry(xvfb_->display(), window_);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
    int screen_width = 0, screen_height = 0;
    ASSERT_EQ(std::sscanf(c.x.screen.c_str(), "%dx%d", &screen_width, &screen_height), 2);
    EXPECT_TRUE(size.x >= 0 && size.y >= 0 && size.x + size.width <= screen_width &&
                size.y + size.height <= screen_height)
        << "the window reaches past the screen at " << size.x << "," << size.y;
    // The screen's own pixels show the whole window: nothing of it lies off the screen.
    const render::Image shot = testing::Screenshot(xvfb_->display(), window_);
    EXPECT_EQ(shot.width, c.size.width);
    const auto hints = testing::WindowSizeHints(xvfb_->display(), window_);
    EXPECT_EQ(hints.min_width, c.minimum.width);
    EXPECT_EQ(hints.min_height, c.minimum.height);
    EXPECT_EQ(hints.max_width, 4096);
    auto closed = Close();
    EXPECT_EQ(closed.exit_code, 0) << closed.err;
  }
}

TEST_F(Desktop, ASizeBeyondTheLimitIsTakenBackWithoutAWindowManager) {
  Open(false);
  Await([](const ui::View& v) { return !v.Configured; });
  ASSERT_TRUE(
      testing::XdoTool(xvfb_->display(), {"windowsize", std::to_string(window_), "8000", "8000"}));
  testing::WindowSize size;
  for (int i = 0; i < 200; ++i) {
    size = testing::WindowGeometry(xvfb_->display(), window_);
    if (size.width <= 4096 && size.height <= 4096 && size.width > 1200) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(size.width, 4096);
  EXPECT_EQ(size.height, 4096);
  EXPECT_NE(AwaitFrame("--width 4096 --height 4096"), "") << "no frame drawn at the limit";
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, HoverFollowsAControlThatIsEnabledUnderAStillPointer) {
  Publish("prod", "1.0.0", "level one");
  // The check waits for the test: the pointer is parked while the install control is disabled.
  std::atomic<bool> go{false};
  const std::string timestamp = repo_.directory() + "/metadata/timestamp.json";
  server_->Override(
      "/metadata/timestamp.json", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 400 && !go; ++i) std::this_thread::sleep_for(50ms);
        res.set_content(platform::ReadFile(timestamp).value_or(""), "application/json");
      });
  Open();
  Await([](const ui::View& v) { return v.Busy && v.Action == update::Action::kCheck; });
  ASSERT_TRUE(testing::XdoTool(xvfb_->display(),
                               {"mousemove", "--window", std::to_string(window_), "972", "413"}));
  EXPECT_NE(AwaitFrame("--hover -1"), "");
  go = true;
  Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
  EXPECT_NE(AwaitFrame("--hover 0 "), "")
      << "the enabled control under the pointer is not drawn hovered: "
      << platform::ReadFile(snapshot_ + ".frame").value_or("");
  auto closed = Close();
  EXPECT_EQ(closed.exit_code, 0) << closed.err;
}

TEST_F(Desktop, TerminationSignalsCancelTheOperationAndEndTheLauncher) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  UseArchiveTransfer();  // the server below trickles the whole archive, not ranges of it
  std::atomic<bool> stop{false};
  TrickleArchive(manifest, dir_ / "build-1.0.0.zip", stop);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ended_ = false;
    Open();
    Await([](const ui::View& v) { return !v.Busy && v.AvailableVersion == "1.0.0"; });
    ClickAt(972, 413);
    Await([](const ui::View& v) { return v.Phase == update::Phase::kDownloading && v.Done > 0; });
    const int pid = testing::WindowPid(xvfb_->display(), window_);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_TRUE(Ends(15)) << "still running after the signal";
    EXPECT_EQ(result_.exit_code, 0) << result_.err;
    EXPECT_FALSE(fs::exists(Install() + "/installed.json")) << "the install was cancelled";
    EXPECT_TRUE(BuildDirectories().empty());
  }
  stop = true;
}

TEST_F(Desktop, ATerminationSignalWhileTheGameRunsEndsTheGameAndTheLauncher) {
  Publish("prod", "1.0.0", "level one");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // The game, once running, sends SIGTERM to the launcher and then plays on for a minute.
  extra_env_ = {{"FAKE_GAME_SIGNAL_PARENT", "TERM"}};
  Open();
  Await([](const ui::View& v) { return !v.Busy && v.primary() == ui::Button::kPlay; });
  ClickAt(972, 413);  // the primary slot: "Play"
  EXPECT_TRUE(Ends(15)) << "still running after the signal";
  EXPECT_EQ(result_.exit_code, 0) << result_.err;
  const std::string log = platform::ReadFile(Install() + "/game.log").value();
  const size_t at = log.find("pid: ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(::kill(static_cast<pid_t>(std::stoi(log.substr(at + 5))), 0), -1)
      << "the game outlived the launcher";
}

}  // namespace
}  // namespace talmora
