// The application controller: between the window and the rest of the launcher. It owns the one
// View the window polls (with every panel closed: which panel is open is the window's own, see
// ui/panels.h), turns clicks into engine operations on tasks of their own (at most one
// current; a newer one supersedes and waits for the older), folds the engine's callbacks into
// the view, estimates download speed, refreshes the news every five minutes, shows a staged
// launcher update, and opens news links and the log file on the desktop.
//
// Every public operation may be called from any thread; each takes the controller's lock only
// for short updates and never waits for network or engine work while holding it. Destroying an
// App cancels what it started and joins every task it made.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/task_group.h"
#include "news/feed.h"
#include "ui/game_engine.h"
#include "ui/panels.h"
#include "ui/view.h"
#include "update/engine.h"

namespace talmora::ui {

// What the controller reaches outside itself; tests replace these. Unset members take the
// defaults named.
struct AppSeams {
  std::function<Status(const std::string&)> openLink;            // openNewsURL
  std::function<Status(const std::string&)> openLog;             // openLocalFile
  std::function<Result<news::Feed>(const Context&)> fetch_news;  // news::Fetch, unlimited
  std::chrono::milliseconds news_period{300'000};
  std::function<std::chrono::steady_clock::time_point()> now;  // the clock of the rate estimate
};

class App {
 public:
  using Clock = std::chrono::steady_clock;
  using SelfUpdateCheck = std::function<Result<std::string>(const Context&)>;

  using Seams = AppSeams;

  // `engine` is absent (null) when the configuration could not be loaded; `status` is the first
  // status line (the configuration error then).
  App(std::unique_ptr<GameEngine> engine, std::string status, Seams seams = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  View State() const;
  // The desktop session ends: cancels whatever runs (an operation, the game, the news, the
  // self-update check) and waits until it has ended; what is asked afterwards ends at once. The
  // view keeps its last state. The destructor does the same.
  void End();
  // Starts the update check unless something runs or a restart was requested.
  void Check();
  // Performs what `button` does, when the view enables it with `panels` open: the ones open in
  // the window where it was clicked, so that a panel's command is refused unless its panel was
  // shown. Settings and Details only open and close the window's panels, and do nothing here.
  void Click(Button button, Panels panels = {});
  // Starts the news task once: a fetch at once, then one every five minutes, until `context`
  // ends.
  void StartNews(const Context& context);
  // Runs the launcher self-update check once in the background.
  void StartSelfUpdate(const Context& context, SelfUpdateCheck check);
  void SetLauncherVersion(const std::string& version);

  // Called by the window once, right after it is first shown; may be unset.
  std::function<Status()> OnReady;

  // Background work started while held (an operation, the news, the self-update check) shows
  // its state at once but does nothing until the release: the window releases it once its
  // first frame is on screen, so that nothing the first frame does not show runs before it.
  // Without a hold, work starts at once. Released also when the App goes.
  void HoldBackgroundWork();
  void ReleaseBackgroundWork();

 private:
  // With mu_ held; `environment`, when given, is selected (and saved) first.
  void start(update::Action action, std::optional<release::Environment> environment = {})
      REQUIRES(mu_);
  // The reports of operation `generation`, which reach the view while it is the current one.
  update::Listener ListenerFor(uint64_t generation);
  void RunOperation(uint64_t generation, update::Action action,
                    std::optional<release::Environment> environment,
                    const update::Listener& listener, Context context,
                    std::shared_future<void> previous, std::shared_ptr<std::promise<void>> done);
  void OpenNews(const std::string& address) REQUIRES(mu_);
  void applyNews(const Result<news::Feed>& result);
  void report(const std::string& text) const;
  void Spawn(std::function<void()> work) EXCLUDES(hold_mu_);

  mutable Mutex mu_;
  // Called by one operation at a time (each waits for the one before); Log from any task.
  std::unique_ptr<GameEngine> engine_;
  View view_ GUARDED_BY(mu_);
  std::optional<Context> cancel_ GUARDED_BY(mu_);
  std::shared_future<void> done_ GUARDED_BY(mu_);
  uint64_t generation_ GUARDED_BY(mu_) = 0;
  // The current operation is being stopped by Pause, not Cancel: it ends paused.
  bool pausing_ GUARDED_BY(mu_) = false;
  // What the current check found of an unfinished attempt at the build it offers.
  int64_t kept_bytes_ GUARDED_BY(mu_) = 0;
  std::once_flag news_once_;
  std::once_flag self_once_;
  Seams seams_;

  // Cancelled first when the App goes: ends the operations and background tasks it started.
  Context lifetime_ = Context::WithCancel(Context::Background());
  Mutex hold_mu_;
  // The news and self-update contexts, cancelled with lifetime_.
  std::vector<Context> owned_ GUARDED_BY(hold_mu_);
  std::optional<std::promise<void>> hold_ GUARDED_BY(hold_mu_);  // set while work is held
  std::shared_future<void> released_ GUARDED_BY(hold_mu_);       // what held work waits for
  TaskGroup tasks_;  // last: joined before the state its tasks use goes
};

}  // namespace talmora::ui
