// The controller against the real engine and a real signed loopback repository.
#include "ui/app.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>

#include "base/mutex.h"
#include "config/config.h"
#include "e2e/launcher_install_fixture.h"
#include "news/news.h"
#include "news/news_site.h"
#include "platform/file_lock.h"
#include "tuf/updater.h"
#include "ui/sample_views.h"
#include "ui/view_waiting.h"

namespace talmora::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the real engine on the launcher installation of the base fixture, records the engine's
// log lines, and can slow down one archive download enough for a test to act in the middle of it.
class AppTest : public LauncherInstall {
 protected:
  // The real engine, its log lines in log_ (and given to `also`, when set).
  std::unique_ptr<GameEngine> Engine(config::TransferMode transfer = config::TransferMode::kRanges,
                                     std::function<void(const std::string&)> also = {}) {
    auto config = config::LoadConfig(home_ + "/launcher.json");
    EXPECT_TRUE(config) << config.error().message();
    update::Engine engine;
    // A configuration that did not load has already been reported above; the default one lets the
    // test go on to fail instead of reading a missing value.
    engine.Config = config.value_or(config::Config{});
    // The file names "game" relative to the launcher's working directory, its home.
    engine.Config.InstallDir = Install();
    engine.Config.Transfer = transfer;
    // Needs the configuration in place, the corrected installation folder included, so it comes
    // last.
    EXPECT_TRUE(engine.LoadEnvironment());
    // The callback uses the fixture, so the engine must not outlive it. The tests keep their app,
    // and the engine with it, in a local variable.
    return UpdateEngine(std::move(engine), [this, also](const std::string& line) {
      // Called before the lock is taken, so `also` never runs while log_mu_ is held.
      if (also) also(line);
      MutexLock lock(log_mu_);
      log_.push_back(line);
    });
  }
  // An engine that downloads whole archives, the transfer whose download these tests trickle.
  std::unique_ptr<GameEngine> ArchiveEngine() { return Engine(config::TransferMode::kArchive); }
  // The archive of `manifest` answered slowly the first time: 4,000 bytes, then a trickle.
  void TrickleFirstDownload(const release::Manifest& manifest, const std::string& zip) {
    const std::string archive = platform::ReadFile(zip).value();
    // The repository serves targets under hash-prefixed names, so the override has to be
    // registered under the digest of the very bytes it will serve.
    const std::string path =
        "/targets/" + tuf::HashPrefixedPath(manifest.Archive, Sha256Hex(archive));
    // The archive is captured by copy because the handler runs long after this function has
    // returned.
    server_->Override(path, [this, archive](const httplib::Request& req, httplib::Response& res) {
      // One entry for each request, closed by ";". A request without a Range header leaves just
      // ";", so a plain download followed by a resumed one begins with ";bytes=".
      ranges_ += req.get_header_value("Range") + ";";
      // The first request sees 0 and falls through to the trickle; later ones get the archive at
      // full speed.
      if (answers_++ > 0) {
        res.set_content(archive, "application/zip");
        return;
      }
      res.set_content_provider(archive.size(), "application/zip",
                               [archive, this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Returning false breaks the transfer off. Left alone, it sends
                                 // one byte every 100 ms from offset 4,000 to 4,099, about ten
                                 // seconds in which a test can cancel.
                                 if (stop_trickle_ || offset >= 4'100) return false;
                                 if (offset >= 4'000) std::this_thread::sleep_for(100ms);
                                 // The provider is called again with the new offset: 0 sends 4,000
                                 // bytes, then 4,000, 4,001 and so on send one each. The first
                                 // write does not look at the size, so the archive must have at
                                 // least 4,000 bytes.
                                 return sink.write(archive.data() + offset,
                                                   offset < 4'000 ? 4'000 : 1);
                               });
    });
  }
  // Lets a trickle that is still being sent stop at its next step instead of running to its end.
  void TearDown() override { stop_trickle_ = true; }

  Mutex log_mu_;
  std::vector<std::string> log_ GUARDED_BY(log_mu_);
  // Atomic, like the flag below, because the server's handlers read it on their own threads.
  std::atomic<int> answers_{0};
  std::atomic<bool> stop_trickle_{false};
  std::string ranges_;
};

TEST_F(AppTest, InstallFromClickToReady) {
  Publish("prod", "1.0.0", "level one");
  App app(Engine(), "Ready. Install / Update checks for the latest verified game build.");
  View first = app.State();
  EXPECT_TRUE(first.Configured);
  EXPECT_EQ(first.Environment, release::Environment::kProd);
  EXPECT_EQ(first.InstallDir, Install());
  EXPECT_EQ(first.NewsNote, "Loading news…");
  app.Click(Button::kInstall);
  // Read without waiting: the click marks the view busy itself, before the engine has reported
  // anything.
  View busy = app.State();
  EXPECT_TRUE(busy.Busy);
  EXPECT_EQ(busy.Action, update::Action::kInstall);
  View done = WaitFor(app, Idle);
  EXPECT_FALSE(done.Failed) << done.Status;
  EXPECT_EQ(done.Version, "1.0.0");
  EXPECT_EQ(done.Phase, update::Phase::kReady);
  EXPECT_EQ(done.Status, "Ready to play: 1.0.0");
  EXPECT_EQ(done.AvailableVersion, "1.0.0");
  EXPECT_FALSE(done.UpdateAvailable);
  EXPECT_EQ(done.primary(), Button::kPlay);
  // The app is still alive and its engine writes to the same list, so the lock is needed even
  // though the view is idle.
  MutexLock lock(log_mu_);
  EXPECT_EQ(log_.back(), "Ready to play: 1.0.0") << "engine lines reach the log";
}

TEST_F(AppTest, HeldWorkShowsItsStateAtOnceAndStartsOnlyWhenReleased) {
  Publish("prod", "1.0.0", "level one");
  // Whatever the held work does before the release is counted when it does it.
  std::atomic<bool> released{false};
  // Counts news fetches and engine log lines that come before the release. Counting them where
  // they happen catches early work without sleeping and hoping to see it.
  std::atomic<int> early{0};
  std::atomic<int> fetches{0};
  App::Seams seams;
  seams.fetch_news = [&](const Context&) -> Result<news::Feed> {
    if (!released) ++early;
    ++fetches;
    return Fail("offline");
  };
  App app(Engine(config::TransferMode::kRanges,
                 [&](const std::string&) {
                   if (!released) ++early;
                 }),
          "Ready.", seams);
  // Has to come before StartNews and Check, since the hold is what keeps the work they start from
  // running.
  app.HoldBackgroundWork();
  app.StartNews(Context::Background());
  app.Check();
  View held = app.State();
  EXPECT_TRUE(held.Busy);
  EXPECT_EQ(held.Phase, update::Phase::kChecking);

  // Set before the release. In the other order, work that was rightly let go could still find the
  // flag false and be counted as early.
  released = true;
  app.ReleaseBackgroundWork();
  View checked = WaitFor(app, Idle);
  EXPECT_FALSE(checked.Failed) << checked.Status;
  EXPECT_EQ(checked.AvailableVersion, "1.0.0");
  // The check can finish before the first fetch, so the fetch is waited for separately; the
  // predicate ignores the view.
  WaitFor(app, [&](const View&) { return fetches > 0; });
  EXPECT_EQ(early, 0) << "the news or the check ran while held";
}

TEST_F(AppTest, AnAppGoneWhileItsWorkIsHeldEndsThatWorkUndone) {
  Publish("prod", "1.0.0", "level one");
  std::atomic<int> live_fetches{0};
  App::Seams seams;
  seams.fetch_news = [&](const Context& context) -> Result<news::Feed> {
    // A fetch called with an ended context is harmless and is not counted; only one that could
    // still have done work is.
    if (!context.Done()) ++live_fetches;
    return Fail("offline");
  };
  auto app = std::make_unique<App>(Engine(), "Ready.", seams);
  app->HoldBackgroundWork();
  app->StartNews(Context::Background());
  app->Check();
  // Held work waits for a release that never comes, so the destructor has to end it itself or this
  // line would hang.
  app.reset();  // returns, though nothing released the work
  EXPECT_EQ(live_fetches, 0);
  MutexLock lock(log_mu_);
  // A check that really began would have logged a line with this text, so its absence shows that
  // the held check was dropped and not run late.
  for (const auto& line : log_) EXPECT_EQ(line.find("Checking signed"), std::string::npos) << line;
}

TEST_F(AppTest, PlaySupersedesARunningCheck) {
  Publish("prod", "1.0.0", "level one");
  // Play is enabled during a check only with a build installed, so the launcher program installs
  // one first, before the override below slows the metadata.
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  // The check's refresh waits on the server until the click is made, so the check is still
  // running then.
  std::promise<void> clicked;
  std::shared_future<void> click_made = clicked.get_future().share();
  server_->Override("/metadata/timestamp.json", [this, click_made](const httplib::Request&,
                                                                   httplib::Response& res) {
    // Bounded, so that a test that stops before the click does not block the server for good.
    click_made.wait_for(20s);
    res.set_content(platform::ReadFile(repo_.metadata() + "/timestamp.json").value(),
                    "application/json");
  });
  App app(Engine(), "");
  app.Check();
  ASSERT_TRUE(app.State().Busy);
  ASSERT_TRUE(app.State().Enabled(Button::kPlay));
  app.Click(Button::kPlay);
  // Only after the click, which guarantees that the check was still waiting for the server when it
  // was superseded.
  clicked.set_value();
  bool saw_check_outcome = false;
  View done = WaitFor(app, [&](const View& v) {
    // Looks at each view the wait examines, not just the last one, because a cancelled check might
    // show up only briefly before the play's own state.
    if (v.Action != update::Action::kPlay || v.Cancelled || v.Failed) saw_check_outcome = true;
    return Idle(v);
  });
  EXPECT_FALSE(saw_check_outcome) << "the check's cancellation never reached the view";
  EXPECT_EQ(done.Action, update::Action::kPlay);
  EXPECT_FALSE(done.Failed) << done.Status;
  EXPECT_EQ(done.Status, "Ready to play: 1.0.0");
  EXPECT_TRUE(fs::exists(Install() + "/game.log"));
}

TEST_F(AppTest, CancelDuringADownloadThenResume) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  TrickleFirstDownload(manifest, dir_ / "build-1.0.0.zip");
  App app(ArchiveEngine(), "");
  app.Click(Button::kInstall);
  // Waits for the first bytes, so that there is a partial download to resume later. Cancelling any
  // earlier could leave nothing to continue from.
  WaitFor(app, [](const View& v) { return v.Phase == update::Phase::kDownloading && v.Done > 0; });
  app.Click(Button::kCancel);
  View cancelling = app.State();
  EXPECT_TRUE(cancelling.Cancelling);
  EXPECT_EQ(cancelling.Status, "Cancelling safely. Your active installation will be preserved.");
  EXPECT_FALSE(cancelling.Enabled(Button::kCancel));
  View cancelled = WaitFor(app, Idle);
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_FALSE(cancelled.Failed);
  EXPECT_EQ(cancelled.Status, "Update cancelled. You can resume whenever you’re ready.");
  EXPECT_EQ(cancelled.Heading(), "Update cancelled.");
  EXPECT_EQ(cancelled.Version, "");
  // A cancelled download must leave no build directory behind, not even an incomplete one.
  EXPECT_TRUE(BuildDirectories().empty());

  // The server has already answered once, so this request gets the whole archive without the
  // trickle.
  app.Click(Button::kInstall);
  View resumed = WaitFor(app, Idle);
  EXPECT_EQ(resumed.Version, "1.0.0") << resumed.Status;
  EXPECT_TRUE(ranges_.starts_with(";bytes=")) << ranges_ << ": the second download resumed";
}

TEST_F(AppTest, AFailedEnvironmentSwitchKeepsTheEnvironmentAndRetryRepeatsTheInstall) {
  Publish("prod", "1.0.0", "level one");
  Publish("qa", "1.0.0-qa", "level qa");
  ASSERT_EQ(Launcher({"-action", "install"}).exit_code, 0);
  App app(Engine(), "");
  {
    // As while the game runs: the installation lock is held.
    auto held = platform::OpenLockFile(Install() + "/launcher.lock");
    // Held until the end of the block, so the switch inside it is refused, while the retry after
    // it finds the lock free.
    ASSERT_TRUE(held && platform::Lock(*held));
    app.Click(Button::kQa, kSettingsShown);
    View failed = WaitFor(app, Idle);
    EXPECT_TRUE(failed.Failed);
    EXPECT_EQ(failed.Status, "close the game before changing environments");
    EXPECT_EQ(failed.Environment, release::Environment::kProd);
    // The failed switch is recorded as an install. That is why Retry below installs, and does so
    // in the environment that was kept: production is up to date.
    EXPECT_EQ(failed.Action, update::Action::kInstall);
  }
  app.Click(Button::kRetry);
  View retried = WaitFor(app, Idle);
  EXPECT_FALSE(retried.Failed) << retried.Status;
  EXPECT_EQ(retried.Environment, release::Environment::kProd);
  EXPECT_EQ(retried.Status, "Up to date: 1.0.0");

  app.Click(Button::kQa, kSettingsShown);
  View switched = WaitFor(app, Idle);
  EXPECT_EQ(switched.Environment, release::Environment::kQa) << switched.Status;
  EXPECT_EQ(switched.Version, "1.0.0-qa");
}

TEST_F(AppTest, NewsNotesAcrossFailuresAndSuccesses) {
  // The news is fetched over https, so the server needs a certificate, and the variable below
  // makes the client accept the authority that issued it. Both must be in place before the first
  // fetch.
  auto certificates = testing::MakeTestCertificates(dir_.path());
  ::setenv("SSL_CERT_FILE", certificates.ca.c_str(), 1);
  testing::TestServer news_server(dir_.path(), certificates.server);
  // Picks the server's answer: 1 is a page with one post, 3 a page without posts, and any other
  // value, 0 and 2 here, an error 500.
  std::atomic<int> stage{0};
  const std::string post = "https://" + std::string(news::NewsHost()) + "/news/5";
  news_server.Override("/news", [&](const httplib::Request&, httplib::Response& res) {
    switch (stage.load()) {
      case 1:
        res.set_content(R"(<section class="news-list"><article class="news-item"><h3><a href=")" +
                            post + R"(">Patch notes</a></h3></article></section>)",
                        "text/html");
        return;
      case 3: res.set_content("<p>No news available.</p>", "text/html"); return;
      default: res.status = 500;
    }
  });
  AppSeams seams;
  seams.fetch_news = [&](const Context& context) {
    return news::fetch(context, news_server.url() + "/news");
  };
  // Short enough for each new stage to be picked up by the next refresh.
  seams.news_period = 100ms;
  // News does not depend on the engine, so the app is built without one.
  App app(nullptr, "launcher is not configured", seams);
  Context window = Context::WithCancel(Context::Background());
  app.StartNews(window);
  app.StartNews(window);  // started once only
  EXPECT_EQ(WaitFor(app, [](const View& v) { return v.NewsNote != "Loading news…"; }).NewsNote,
            "News unavailable. Game updates are unaffected.");
  stage = 1;
  View shown = WaitFor(app, [](const View& v) { return v.News.Count == 1; });
  EXPECT_EQ(shown.NewsNote, "");
  EXPECT_EQ(shown.News.Items[0].Title, "Patch notes");
  stage = 2;
  // The note was empty while the post was shown, so the first view with a note is the one after
  // the failed refresh.
  View kept = WaitFor(app, [](const View& v) { return !v.NewsNote.empty(); });
  EXPECT_EQ(kept.NewsNote, "News refresh failed; showing earlier posts.");
  EXPECT_EQ(kept.News.Count, 1);
  stage = 3;
  View none = WaitFor(app, [](const View& v) { return v.NewsNote == "No news published yet."; });
  // Unlike a failure, a successful answer without posts replaces the earlier ones.
  EXPECT_EQ(none.News.Count, 0);
  window.Cancel();
  ::unsetenv("SSL_CERT_FILE");
}

TEST_F(AppTest, LinksLogSelfUpdateAndRestart) {
  AppSeams seams;
  std::vector<std::string> opened;
  Mutex opened_mu;
  seams.openLink = [&](const std::string& url) -> Status {
    MutexLock lock(opened_mu);
    opened.push_back(url);
    // Records the address first and fails afterwards, so a single click shows both what was opened
    // and how the failure is reported.
    return Fail("no browser");
  };
  seams.openLog = [](const std::string&) -> Status { return Fail("no viewer"); };
  seams.fetch_news = [](const Context&) -> Result<news::Feed> { return Fail("offline"); };
  App app(Engine(), "", seams);
  app.Click(Button::kAllNews);
  // The click sets OpeningNews before it returns; otherwise this wait could match the view from
  // before the opener ran.
  View note = WaitFor(app, [](const View& v) { return !v.OpeningNews; });
  EXPECT_EQ(note.NewsNote,
            "Could not open a browser. Visit " + std::string(news::NewsHost()) + "/news.");
  EXPECT_EQ(opened, std::vector<std::string>{news::NewsPageURL()});

  app.Click(Button::kOpenLog, kSettingsShown);
  EXPECT_EQ(WaitFor(app, [](const View& v) { return !v.AuxNote.empty(); }).AuxNote,
            "Could not open launcher.log. Find it in the installation folder shown above.");

  std::atomic<int> checks{0};
  auto check = [&](const Context&) -> Result<std::string> {
    ++checks;
    return std::string("0.3.0");
  };
  app.StartSelfUpdate(Context::Background(), check);
  // The repeated call must not start a second check, hence the count of 1 below.
  app.StartSelfUpdate(Context::Background(), check);
  View offered = WaitFor(app, [](const View& v) { return !v.LauncherVersion.empty(); });
  EXPECT_EQ(offered.LauncherVersion, "0.3.0");
  EXPECT_EQ(checks.load(), 1);
  app.Click(Button::kRestart);
  EXPECT_TRUE(app.State().RestartRequested);
  // Called directly, past the buttons, to show that Check itself refuses after a restart request
  // and not only the disabled control.
  app.Check();
  EXPECT_FALSE(app.State().Busy) << "no check after a restart request";
  app.Click(Button::kCheck, kSettingsShown);
  EXPECT_FALSE(app.State().Busy) << "every control is disabled";
}

TEST_F(AppTest, OpenersAreHandedOverGuardedAndReaped) {
  // xdg-open stand-ins: one that stays like a browser run in the foreground (until the test
  // lets it go, at most a minute), one that fails at once, and none at all.
  auto linger = [](const fs::path& bin) {
    // Appends its process number to `starts`, then looks for the `release` file up to 1,200 times,
    // 0.05 seconds apart, which makes the minute. sleep is named by its full path because PATH
    // will hold only the opener's directory.
    return "#!/bin/sh\necho $$ >> " + (bin / "starts").string() + "\ni=0\nwhile [ ! -e " +
           (bin / "release").string() +
           " ] && [ $i -lt 1200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n";
  };
  auto fail = [](const fs::path& bin) {
    return "#!/bin/sh\necho $$ >> " + (bin / "starts").string() + "\nexit 3\n";
  };
  auto none = [](const fs::path&) { return std::string(); };
  struct Case {
    std::string name;
    std::function<std::string(const fs::path&)> opener;  // "" for no xdg-open
    // An opener that is still running counts as opened, so a failure note is expected only where
    // this is false.
    bool lingers;
  } cases[] = {{"lingers", linger, true}, {"fails", fail, false}, {"missing", none, false}};
  // Copied into a string, because the pointer from getenv may not survive the setenv calls below.
  const std::string path = std::getenv("PATH");
  const std::string browser_note =
      "Could not open a browser. Visit " + std::string(news::NewsHost()) + "/news.";
  const std::string log_note =
      "Could not open launcher.log. Find it in the installation folder shown above.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so the process numbers of one case are not counted in another.
    const fs::path bin = dir_ / ("opener-" + c.name);
    fs::create_directories(bin);
    const std::string opener = c.opener(bin);
    if (!opener.empty()) {
      testing::WriteFile(bin / "xdg-open", opener);
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    ::setenv("PATH", bin.c_str(), 1);
    AppSeams seams;
    seams.fetch_news = [](const Context&) -> Result<news::Feed> { return Fail("offline"); };
    App app(Engine(), "", seams);
    app.Click(Button::kAllNews);
    View news = WaitFor(app, [](const View& v) { return !v.OpeningNews; });
    EXPECT_EQ(news.NewsNote == browser_note, !c.lingers) << news.NewsNote;
    // Twenty clicks must start the viewer once. Together with the news link that makes the two
    // process numbers expected below.
    for (int i = 0; i < 20; ++i) app.Click(Button::kOpenLog, kSettingsShown);
    View log = WaitFor(app, [](const View& v) { return !v.OpeningLog; });
    EXPECT_EQ(log.AuxNote == log_note, !c.lingers) << log.AuxNote;
    ::setenv("PATH", path.c_str(), 1);
    // With no opener, nothing ran and there are no processes to look for.
    if (opener.empty()) continue;

    std::vector<std::string> pids;
    // A missing file reads as empty, so an opener that never started shows up as a wrong count
    // instead of a crash.
    std::istringstream starts(platform::ReadFile(bin / "starts").value_or(""));
    for (std::string pid; starts >> pid;) pids.push_back(pid);
    EXPECT_EQ(pids.size(), 2u) << "one news link and one log viewer, however many clicks";
    if (c.lingers) {
      for (const auto& pid : pids) EXPECT_TRUE(fs::exists("/proc/" + pid)) << "still lingering";
      // Lets both lingering openers leave their loops, so that the loop below can see them go.
      testing::WriteFile(bin / "release", "");
    }
    // Reaped once they end: no process, not even a zombie, remains.
    for (const auto& pid : pids) {
      // Waits up to ten seconds for each (200 times 50 ms). An ended process keeps its /proc entry
      // until its parent collects it, so only a reaped one disappears.
      for (int i = 0; i < 200 && fs::exists("/proc/" + pid); ++i) std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(fs::exists("/proc/" + pid)) << "opener " << pid << " was never reaped";
    }
  }
}

TEST_F(AppTest, DestroyingTheAppDuringADownloadCancelsIt) {
  auto manifest = Publish("prod", "1.0.0", std::string(50'000, 'L'));
  TrickleFirstDownload(manifest, dir_ / "build-1.0.0.zip");
  {
    // In a scope of its own, so the destructor runs in the middle of the download and the checks
    // after it see what was left on disk.
    App app(ArchiveEngine(), "");
    app.Click(Button::kInstall);
    WaitFor(app,
            [](const View& v) { return v.Phase == update::Phase::kDownloading && v.Done > 0; });
  }  // joins its tasks; the download ends through its cancelled context
  EXPECT_TRUE(BuildDirectories().empty());
  // Without this record, the interrupted download cannot pass for an installed build.
  EXPECT_FALSE(fs::exists(Install() + "/installed.json"));
}

}  // namespace
}  // namespace talmora::ui
