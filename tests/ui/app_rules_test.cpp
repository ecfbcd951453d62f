// The controller's rules with a scripted engine in process: which operation's reports reach the
// view, superseding, cancelling, failures and environment switches, and the news notes. The
// real engine is exercised end to end in app_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "news/news_site.h"
#include "ui/app.h"
#include "ui/game_engine.h"
#include "ui/layout.h"
#include "ui/sample_views.h"
#include "ui/view_waiting.h"

namespace talmora::ui {
namespace {

using namespace std::chrono_literals;
using update::Action;
using update::Phase;

// An engine whose runs wait, each, until the test ends them (or their context ends), and that
// reports through the listener of the run it is given.
class ScriptedEngine final : public GameEngine {
 public:
  // One recorded run. Started hands out a copy, so a test can keep reporting through the listener
  // after the run has returned, and can watch the context for cancellation. The copy's `ended`
  // stays as it was when copied; Ended reads the current value.
  struct Call {
    Action action;
    Context context;
    update::Listener listener;
    bool ended = false;
  };

  std::string InstallDir() const override { return "/games/talmora"; }
  release::Environment Environment() const override {
    std::lock_guard lock(mu_);
    return environment_;
  }
  std::string InstalledVersion() const override {
    std::lock_guard lock(mu_);
    return version_;
  }
  // A refusal leaves both the environment and the version as they were. A successful switch also
  // rewrites the version, so a view that rereads the engine shows it: kQa turns "1.0.0" into
  // "1.0.0-qa".
  Status SelectEnvironment(release::Environment environment) override {
    std::lock_guard lock(mu_);
    if (locked_) return Fail("close the game before changing environments");
    environment_ = environment;
    version_ = "1.0.0-" + std::string(release::EnvironmentName(environment));
    return {};
  }
  int64_t DownloadLimit() const override {
    std::lock_guard lock(mu_);
    return limit_;
  }
  Status SaveDownloadLimit(int64_t limit) override {
    std::lock_guard lock(mu_);
    limit_ = limit;
    return {};
  }
  // Records the call, then blocks until an outcome is queued or the context ends. Both the lock
  // and the queue are shared with the test thread, and the wait gives the lock up, so the other
  // methods still answer while a run is blocked.
  Status Run(const Context& context, Action action, const update::Listener& listener) override {
    std::unique_lock lock(mu_);
    // `running_` is still true here only if another run has not returned, and the flag is never
    // reset, so a single overlap anywhere in a test stays visible at its end.
    if (running_) overlapped_ = true;
    running_ = true;
    runs_.push_back({action, context, listener});
    // An index, not a reference: the wait below releases the lock, and a later push_back could
    // move the elements of `runs_`.
    const size_t index = runs_.size() - 1;
    changed_.notify_all();
    // Polled, as a context signals no condition variable of ours.
    while (outcomes_.empty() && !context.Done()) changed_.wait_for(lock, 5ms);
    // With no outcome queued, the loop can only have ended through the context, so this is the
    // cancellation error. A queued outcome wins even when the context has ended too.
    Status result = context.Err();
    if (!outcomes_.empty()) {
      result = outcomes_.front();
      outcomes_.pop_front();
      // Any successful run counts as an installation of 1.0.0, whatever its action was, a check or
      // a play included.
      if (result) version_ = "1.0.0";
    }
    runs_[index].ended = true;
    running_ = false;
    changed_.notify_all();
    return result;
  }
  void Log(const std::string& text) const override {
    std::lock_guard lock(mu_);
    log_.push_back(text);
  }

  // Waits until run `n` (1 first) has started, and gives it.
  Call Started(size_t n) {
    // Waits without a time limit, so a run that never starts hangs the test instead of failing it.
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return runs_.size() >= n; });
    return runs_[n - 1];
  }
  // Ends the run that waits now, or the next one, with `result`.
  void End(Status result) {
    // Outcomes are queued, so a test may call this before the run has started: the run then finds
    // its result waiting and returns without blocking. Each run takes one outcome, in the order
    // they were queued.
    std::lock_guard lock(mu_);
    outcomes_.push_back(std::move(result));
    changed_.notify_all();
  }
  void Install(std::string version) {
    std::lock_guard lock(mu_);
    version_ = std::move(version);
  }
  void Lock(bool locked) {
    std::lock_guard lock(mu_);
    locked_ = locked;
  }
  // False also for a run that has not started. Runs count from 1, so `n` must not be 0.
  bool Ended(size_t n) const {
    std::lock_guard lock(mu_);
    return runs_.size() >= n && runs_[n - 1].ended;
  }
  size_t Runs() const {
    std::lock_guard lock(mu_);
    return runs_.size();
  }
  bool Overlapped() const {
    std::lock_guard lock(mu_);
    return overlapped_;
  }
  std::vector<std::string> Logged() const {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  // Guards every field below. It is mutable because the const overrides lock it too.
  mutable std::mutex mu_;
  std::condition_variable changed_;
  release::Environment environment_ = release::Environment::kProd;
  int64_t limit_ = 0;
  std::string version_;
  bool locked_ = false;
  bool running_ = false;
  bool overlapped_ = false;
  std::vector<Call> runs_;
  std::deque<Status> outcomes_;
  // Mutable because Log is const in the interface yet has to record its text.
  mutable std::vector<std::string> log_;
};

// Replaces only the news fetch, which then fails without touching the network; the other seams
// keep their defaults.
AppSeams Offline() {
  AppSeams seams;
  seams.fetch_news = [](const Context&) -> Result<news::Feed> { return Fail("offline"); };
  return seams;
}

// `engine` is borrowed: the app owns the object, so the pointer is good only while `app` lives.
// Tests unpack the two in this order.
struct AppWithEngine {
  ScriptedEngine* engine;
  std::unique_ptr<App> app;
};
// The version is set before the app is built, because the app's first view is read from the
// engine.
AppWithEngine Make(std::string installed = "", AppSeams seams = Offline()) {
  auto engine = std::make_unique<ScriptedEngine>();
  engine->Install(std::move(installed));
  // Taken before the move below, after which `engine` is null.
  ScriptedEngine* raw = engine.get();
  return {raw, std::make_unique<App>(std::move(engine), "Ready.", std::move(seams))};
}

TEST(AppRules, TheFirstViewComesFromTheEngine) {
  auto [engine, app] = Make("1.0.0");
  const View view = app->State();
  EXPECT_TRUE(view.Configured);
  EXPECT_EQ(view.Status, "Ready.");
  EXPECT_EQ(view.Version, "1.0.0");
  EXPECT_EQ(view.Environment, release::Environment::kProd);
  EXPECT_EQ(view.InstallDir, "/games/talmora");
  EXPECT_EQ(view.Action, std::nullopt);

  // A null engine stands for a launcher without configuration: the view says so, and a check
  // leaves it idle instead of reaching for the engine.
  App unconfigured(std::unique_ptr<GameEngine>(), "launcher is not configured", Offline());
  unconfigured.Check();
  EXPECT_FALSE(unconfigured.State().Busy) << "nothing to check with";
  EXPECT_FALSE(unconfigured.State().Configured);
}

// The listener and context of the first run are kept, so the test can go on reporting as that run
// after a play has replaced it.
TEST(AppRules, ANewerOperationSupersedesAndWaitsForTheOlder) {
  auto [engine, app] = Make("1.0.0");
  app->Check();
  ScriptedEngine::Call check = engine->Started(1);
  EXPECT_EQ(check.action, Action::kCheck);
  check.listener.Notify("Checking signed release metadata...");
  EXPECT_EQ(app->State().Status, "Checking signed release metadata...");

  ASSERT_TRUE(app->State().Enabled(Button::kPlay)) << "play is open during a check";
  app->Click(Button::kPlay);
  // Read without waiting: the click itself hands the view to the play and resets phase and status,
  // whether or not the check's run has returned by then.
  View superseding = app->State();
  EXPECT_EQ(superseding.Action, Action::kPlay);
  EXPECT_EQ(superseding.Phase, Phase::kChecking);
  EXPECT_EQ(superseding.Status, "Checking your installation…");
  EXPECT_TRUE(check.context.Done()) << "the check is cancelled";

  ScriptedEngine::Call play = engine->Started(2);
  // Settled by the time Started(2) returns: a run marks itself ended under the same lock that the
  // next one needs to be recorded.
  EXPECT_TRUE(engine->Ended(1)) << "the play began after the check ended";
  EXPECT_FALSE(engine->Overlapped());
  // Late reports of the superseded check go nowhere.
  check.listener.Notify("Available: 9.9.9");
  check.listener.Observe({Phase::kDownloading});
  check.listener.Progress(5, 10);
  // Each of the three late reports would have changed one of the fields read here: the status, the
  // phase and the total, which would be 10.
  View playing = app->State();
  EXPECT_EQ(playing.Status, "Checking your installation…");
  EXPECT_EQ(playing.Phase, Phase::kChecking);
  EXPECT_EQ(playing.Total, 0);
  EXPECT_FALSE(playing.Cancelled) << "the check's cancellation is not the view's";

  play.listener.Observe({Phase::kRunning});
  play.listener.Notify("Game running");
  // The run is still blocked in the engine at this point, so the running phase comes from the
  // listener alone and not from the run's result.
  EXPECT_EQ(WaitFor(*app, [](const View& v) { return v.Phase == Phase::kRunning; }).Status,
            "Game running");
  EXPECT_EQ(app->State().Heading(), "Game running.");
  engine->End({});
  View done = WaitFor(*app, Idle);
  EXPECT_EQ(done.Action, Action::kPlay);
  EXPECT_EQ(done.Phase, Phase::kReady);
  EXPECT_FALSE(done.Failed || done.Cancelled);
}

// No outcome is queued in this test, so the run can only end through its context, as a real
// transfer does when it is cancelled.
TEST(AppRules, CancellingKeepsItsMessageUntilTheOperationEnds) {
  auto [engine, app] = Make();
  app->Click(Button::kInstall);
  ScriptedEngine::Call install = engine->Started(1);
  install.listener.Observe({Phase::kDownloading});
  install.listener.Progress(40, 100);
  View downloading = WaitFor(*app, [](const View& v) { return v.Done == 40; });
  EXPECT_EQ(downloading.Total, 100);
  EXPECT_EQ(buttonLabel(Button::kInstall, downloading), "Downloading…");

  app->Click(Button::kCancel);
  View cancelling = app->State();
  EXPECT_TRUE(cancelling.Cancelling);
  EXPECT_EQ(cancelling.Status, "Cancelling safely. Your active installation will be preserved.");
  EXPECT_FALSE(cancelling.Enabled(Button::kCancel)) << "one cancel";
  // The run may still be reporting while it winds down. Both reports must be dropped, so the
  // status keeps the cancelling note and Done stays at 40, not 50.
  install.listener.Notify("Downloading: 50 / 100");
  install.listener.Progress(50, 100);
  EXPECT_EQ(app->State().Status, cancelling.Status) << "no report overwrites the cancelling note";
  EXPECT_EQ(app->State().Done, 40);

  View cancelled = WaitFor(*app, Idle);  // the run sees its context end
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_FALSE(cancelled.Failed || cancelled.Cancelling);
  EXPECT_EQ(cancelled.Status, "Update cancelled. You can resume whenever you’re ready.");
  // Cancelling clears the progress, 40 back to 0, whereas a pause keeps it.
  EXPECT_EQ(cancelled.Done, 0);
  EXPECT_EQ(cancelled.Heading(), "Update cancelled.");
  // The log gets the raw error text, while the view shows a sentence meant for the player.
  EXPECT_EQ(engine->Logged(), std::vector<std::string>{"context canceled"})
      << "the outcome is logged";
}

TEST(AppRules, PauseEndsTheDownloadPausedAndResumeStartsItsActionAgain) {
  auto [engine, app] = Make("1.0.0");
  // Repair is offered in the settings panel here, so the click has to say that this panel is open
  // or it would be refused.
  app->Click(Button::kRepair, {.settings = true});
  ScriptedEngine::Call repair = engine->Started(1);
  EXPECT_FALSE(app->State().Visible(Button::kPause)) << "nothing to pause before the download";
  repair.listener.Observe({Phase::kDownloading});
  repair.listener.Progress(40, 100);
  View downloading = WaitFor(*app, [](const View& v) { return v.Done == 40; });
  ASSERT_TRUE(downloading.Enabled(Button::kPause));
  EXPECT_EQ(nextFocus(Button::kInstall, 1, downloading), Button::kPause) << "focus order";
  EXPECT_EQ(nextFocus(Button::kPause, 1, downloading), Button::kCancel);

  app->Click(Button::kPause);
  // Pausing ends the run's context just as cancelling does. Only the final view tells the two
  // apart: Paused instead of Cancelled, with the progress kept.
  EXPECT_TRUE(repair.context.Done()) << "the transfer ends at once";
  EXPECT_FALSE(app->State().Enabled(Button::kPause)) << "one pause";
  View paused = WaitFor(*app, Idle);
  EXPECT_TRUE(paused.Paused);
  EXPECT_FALSE(paused.Cancelled || paused.Failed || paused.Cancelling);
  EXPECT_EQ(paused.Done, 40) << "where it stopped";
  EXPECT_EQ(paused.Total, 100);
  EXPECT_EQ(paused.primary(), Button::kResume);
  EXPECT_TRUE(paused.Enabled(Button::kResume));
  EXPECT_FALSE(paused.Visible(Button::kPause) || paused.Visible(Button::kCancel));
  EXPECT_EQ(paused.Status, "Download paused. Resume continues it where it stopped.");

  app->Click(Button::kResume);
  // The second run must be a repair again. Resuming as an install would pass every check above but
  // lose what the player asked for.
  EXPECT_EQ(engine->Started(2).action, Action::kRepair) << "the paused action continues";
  EXPECT_FALSE(app->State().Paused);
  engine->End({});
  EXPECT_FALSE(WaitFor(*app, Idle).Paused);
}

TEST(AppRules, ACheckThatFindsAnUnfinishedDownloadOffersResumeAsAnInstall) {
  auto [engine, app] = Make("1.0.0");
  app->Check();
  ScriptedEngine::Call check = engine->Started(1);
  // The event's own size, 2000, must not become the total. The expected bar is 250 kept plus 750
  // still to fetch, so 250 of 1000.
  update::Event available{Phase::kAvailable, "1.4.0", 2000, true};
  available.KeptBytes = 250;
  available.FetchSize = 750;  // the rest, less what other builds lend
  check.listener.Observe(available);
  engine->End({});
  View paused = WaitFor(*app, Idle);
  EXPECT_TRUE(paused.Paused);
  EXPECT_EQ(paused.Done, 250);
  EXPECT_EQ(paused.Total, 1000);
  EXPECT_EQ(paused.primary(), Button::kResume);
  app->Click(Button::kResume);
  // Resume does not repeat the check that found the download, as it would repeat a paused repair;
  // it starts an install.
  EXPECT_EQ(engine->Started(2).action, Action::kInstall);
  engine->End({});
  WaitFor(*app, Idle);

  // Nothing kept, or nothing to update: no pause to offer.
  app->Check();
  // The same kind of event without KeptBytes: an update is available, but nothing has been
  // downloaded that could be resumed.
  engine->Started(3).listener.Observe({Phase::kAvailable, "1.4.0", 1000, true});
  engine->End({});
  EXPECT_FALSE(WaitFor(*app, Idle).Paused);
}

TEST(AppRules, ALimitChoiceIsSavedAndHoldsWhileADownloadRuns) {
  auto [engine, app] = Make();
  const Panels settings{.settings = true};
  EXPECT_EQ(app->State().DownloadLimit, 0);
  app->Click(Button::kInstall);
  ScriptedEngine::Call install = engine->Started(1);
  install.listener.Observe({Phase::kDownloading});
  app->Click(Button::kLimit5, settings);
  // 5 << 20 is 5,242,880. The view shows the choice as soon as the click returns, before the
  // engine is known to have saved it.
  EXPECT_EQ(app->State().DownloadLimit, 5 << 20);
  EXPECT_FALSE(WithPanels(app->State(), settings).Enabled(Button::kLimit5)) << "selected";
  EXPECT_TRUE(WithPanels(app->State(), settings).Enabled(Button::kLimitOff));
  app->Click(Button::kLimit10);  // the panel is closed: refused
  EXPECT_EQ(app->State().DownloadLimit, 5 << 20);
  // The save may reach the engine after the click, so it is polled, for about two seconds at most
  // (400 times 5 ms). The install is still blocked in its run, which shows that saving does not
  // wait for the download.
  for (int i = 0; i < 400 && engine->DownloadLimit() != (5 << 20); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(engine->DownloadLimit(), 5 << 20) << "saved while the download runs";
  engine->End({});
  WaitFor(*app, Idle);
}

TEST(AppRules, FailuresRepairAndRetry) {
  auto [engine, app] = Make("1.0.0");
  app->Click(Button::kPlay);
  // The wrapped cause, not the text, is what asks for a repair: the status is just "files
  // changed", while NeedsRepair is set and Repair takes the place of Retry.
  engine->End(Fail(Error::Wrap("files changed", update::kInstalledFilesNeedRepair)));
  // Waiting for idle cannot match the view from before the click, because a click that starts an
  // operation marks the view busy before it returns.
  View broken = WaitFor(*app, Idle);
  EXPECT_TRUE(broken.Failed);
  EXPECT_TRUE(broken.NeedsRepair);
  EXPECT_EQ(broken.Status, "files changed");
  EXPECT_EQ(broken.primary(), Button::kRepair);
  EXPECT_FALSE(broken.Visible(Button::kRetry)) << "repair, not retry";

  app->Click(Button::kRepair);
  EXPECT_EQ(engine->Started(2).action, Action::kRepair);
  engine->End({});
  View repaired = WaitFor(*app, Idle);
  EXPECT_FALSE(repaired.Failed || repaired.NeedsRepair);

  app->Check();
  engine->End(Fail("offline"));
  View failed = WaitFor(*app, Idle);
  EXPECT_TRUE(failed.Failed);
  EXPECT_EQ(failed.Message(), "Couldn’t check for updates. Try again or view details.");
  app->Click(Button::kRetry);
  // Run 4: the play, the repair and the failed check came before it.
  EXPECT_EQ(engine->Started(4).action, Action::kCheck) << "try again repeats the failed action";
  engine->End({});
  EXPECT_FALSE(WaitFor(*app, Idle).Failed);
}

TEST(AppRules, AnEnvironmentSwitchSelectsThenInstalls) {
  auto [engine, app] = Make("1.0.0");
  ASSERT_TRUE(WithPanels(app->State(), kSettingsShown).Enabled(Button::kQa));
  EXPECT_FALSE(WithPanels(app->State(), kSettingsShown).Enabled(Button::kProduction))
      << "the selected one";

  // Makes SelectEnvironment refuse, as it would while the game is open. The failure is reported
  // under the install action, although no run was started.
  engine->Lock(true);
  app->Click(Button::kQa, kSettingsShown);
  View refused = WaitFor(*app, Idle);
  EXPECT_TRUE(refused.Failed);
  EXPECT_EQ(refused.Status, "close the game before changing environments");
  EXPECT_EQ(refused.Environment, release::Environment::kProd);
  EXPECT_EQ(refused.Action, Action::kInstall);
  EXPECT_EQ(engine->Runs(), 0u) << "no run after a refused switch";

  engine->Lock(false);
  app->Click(Button::kQa, kSettingsShown);
  ScriptedEngine::Call install = engine->Started(1);
  EXPECT_EQ(install.action, Action::kInstall);
  // Read once the install has started and while it is blocked, so the new environment and version
  // must come from the switch itself, not from the finished install.
  View selected = app->State();
  EXPECT_EQ(selected.Environment, release::Environment::kQa) << "shown as soon as it is saved";
  EXPECT_EQ(selected.Version, "1.0.0-qa");
  EXPECT_EQ(selected.AvailableVersion, "") << "what the old environment offered is gone";
  engine->End({});
  EXPECT_EQ(WaitFor(*app, Idle).Environment, release::Environment::kQa);
}

TEST(AppRules, APanelsCommandsAreRefusedUnlessItsPanelIsShownAndItsTogglesAreTheWindows) {
  // Atomic because the opener does not run on the test's thread: it waits for a promise that the
  // test keeps only after its click has returned.
  std::atomic<int> opened{0};
  // The opener waits until the test has seen the log being opened: the opening state lasts
  // only as long as the opener runs.
  std::promise<void> seen;
  std::shared_future<void> opening_seen = seen.get_future().share();
  AppSeams seams = Offline();
  // Takes its own copy of the future. The wait is bounded to 20 seconds, so a failing test cannot
  // leave the opener blocked for good.
  seams.openLog = [&, opening_seen](const std::string&) -> Status {
    ++opened;
    opening_seen.wait_for(std::chrono::seconds(20));
    return {};
  };
  auto [engine, app] = Make("1.0.0", seams);
  const View before = app->State();
  // Two toggles under three panel states, and none of the six clicks may change the view: which
  // panel is open belongs to the window, which passes it along with each click.
  for (Button toggle : {Button::kSettings, Button::kDetails}) {
    for (Panels panels : {Panels{}, kSettingsShown, Panels{.details = true}})
      app->Click(toggle, panels);
  }
  EXPECT_EQ(app->State(), before) << "the controller keeps no panel";

  // The details panel is included because having some panel open is not enough: these commands
  // need the settings panel.
  const struct {
    const char* name;
    Panels panels;
  } hidden[] = {{"no panel", {}}, {"the details", {.details = true}}};
  for (const auto& c : hidden) {
    SCOPED_TRACE(c.name);
    for (Button command :
         {Button::kCheck, Button::kRepair, Button::kQa, Button::kDevelopment, Button::kOpenLog}) {
      app->Click(command, c.panels);
      EXPECT_EQ(app->State(), before) << "refused: " << ButtonNumber(command);
    }
  }
  EXPECT_EQ(engine->Runs(), 0u);

  app->Click(Button::kOpenLog, kSettingsShown);
  EXPECT_TRUE(app->State().OpeningLog);
  // Must follow the check of OpeningLog, since from here on the opener may return and clear it.
  seen.set_value();
  WaitFor(*app, [](const View& v) { return !v.OpeningLog; });
  EXPECT_EQ(opened.load(), 1);
  app->Click(Button::kCheck, kSettingsShown);
  EXPECT_EQ(engine->Started(1).action, Action::kCheck);
  engine->End({});
  EXPECT_FALSE(WaitFor(*app, Idle).Failed);
}

TEST(AppRules, NewsNotesAndLinks) {
  // Guards `answers` and `opened`, which the app's tasks use through the seams. Everything the
  // seams capture is declared before the app, so it outlives those tasks.
  std::mutex mu;
  std::condition_variable asked;
  std::deque<Result<news::Feed>> answers;
  std::vector<std::string> opened;
  AppSeams seams;
  // With so short a period the app asks again almost at once, so the pace is set by the answers
  // the test queues.
  seams.news_period = 1ms;
  seams.fetch_news = [&](const Context& context) -> Result<news::Feed> {
    std::unique_lock lock(mu);
    while (answers.empty() && !context.Done()) asked.wait_for(lock, 5ms);
    // Reached without an answer only when the context has ended, which lets the news task finish
    // instead of waiting for ever.
    if (answers.empty()) return Fail("ended");
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  };
  seams.openLink = [&](const std::string& address) -> Status {
    std::lock_guard lock(mu);
    opened.push_back(address);
    return {};
  };
  auto answer = [&](Result<news::Feed> feed) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(feed));
  };
  news::Feed two;
  two.Count = 2;
  two.Items[0] = {"First", "", "", news::NewsPageURL() + "/1"};
  two.Items[1] = {"Second", "", "", "https://elsewhere.example/2"};

  auto [engine, app] = Make("1.0.0", seams);
  EXPECT_EQ(app->State().NewsNote, "Loading news…");
  Context lifetime = Context::WithCancel(Context::Background());
  app->StartNews(lifetime);
  // The order matters: the same failure gives a different note before and after a feed has been
  // shown.
  const struct {
    Result<news::Feed> feed;
    const char* note;
  } steps[] = {
      {Fail("offline"), "News unavailable. Game updates are unaffected."},
      {two, ""},
      {Fail("offline"), "News refresh failed; showing earlier posts."},
  };
  for (const auto& step : steps) {
    answer(step.feed);
    EXPECT_EQ(WaitFor(*app, [&](const View& v) { return v.NewsNote == step.note; }).NewsNote,
              step.note);
  }
  EXPECT_EQ(app->State().News.Items[0].Title, "First") << "the earlier posts stay";

  ASSERT_FALSE(app->State().Enabled(Button::kArticle2)) << "not a news link";
  // Must do nothing. The list compared at the end holds only the first article's address, so
  // opening the second would show there.
  app->Click(Button::kArticle2);
  app->Click(Button::kArticle1);
  WaitFor(*app, [](const View& v) { return !v.OpeningNews; });
  answer(news::Feed{});
  WaitFor(*app, [](const View& v) { return v.NewsNote == "No news published yet."; });
  // Ends the fetch that is waiting for another answer. The lock below is released before the app
  // is destroyed, so the tasks can still take it to finish.
  lifetime.Cancel();
  std::lock_guard lock(mu);
  EXPECT_EQ(opened, std::vector<std::string>{news::NewsPageURL() + "/1"});
}

}  // namespace
}  // namespace talmora::ui
