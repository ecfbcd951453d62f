/*
 * Keeps the state the launcher window shows and runs the work behind it. Click and Check, holding
 * mu_, pass an action to start, which cancels the current operation, raises generation_ and spawns
 * RunOperation; that waits for its predecessor, calls the engine and writes the outcome into
 * view_. Engine reports arrive through a listener and are dropped once their generation is out of
 * date. News, the self-update check, opened links and the saved download limit are tasks of their
 * own, also started through Spawn. Where both locks are needed, mu_ is taken before hold_mu_.
 */
#include "ui/app.h"

#include <algorithm>
#include <future>
#include <memory>

#include "base/path.h"
#include "news/news.h"
#include "news/news_site.h"
#include "release/environment.h"
#include "ui/desktop_open.h"
#include "ui/rate_estimate.h"
#include "update/install_layout.h"

namespace talmora::ui {
namespace {

using update::Action;

// Bounds a check only. Installs, repairs and the game get no deadline, since they may run for
// hours.
constexpr auto kCheckLimit = std::chrono::seconds(30);

}  // namespace

App::App(std::unique_ptr<GameEngine> engine, std::string status, Seams seams)
    : engine_(std::move(engine)), seams_(std::move(seams)) {
  // Unset seams are filled here once, so the tasks can call them without testing.
  if (!seams_.openLink) seams_.openLink = openNewsURL;
  if (!seams_.openLog) seams_.openLog = openLocalFile;
  if (!seams_.fetch_news) {
    seams_.fetch_news = [](const Context& context) { return news::Fetch(context); };
  }
  if (!seams_.now) seams_.now = Clock::now;
  view_.Status = std::move(status);
  view_.Configured = engine_ != nullptr;
  view_.NewsNote = "Loading news…";
  // With no engine these fields keep the defaults of View, and Configured tells the window why.
  if (engine_) {
    view_.Environment = engine_->Environment();
    view_.Version = engine_->InstalledVersion();
    view_.InstallDir = engine_->InstallDir();
    view_.DownloadLimit = engine_->DownloadLimit();
  }
}

App::~App() { End(); }

void App::End() {
  {
    MutexLock lock(hold_mu_);
    lifetime_.Cancel();
    for (const Context& owned : owned_) owned.Cancel();
    if (hold_) hold_->set_value();  // held work sees its cancelled context and ends
    // Unlike ReleaseBackgroundWork, this leaves released_ set: its future is ready now, so work
    // spawned later does not block on it.
    hold_.reset();
  }
  // Joined without either lock: the tasks still take mu_ to store their last state, so a caller
  // holding it would deadlock.
  tasks_.JoinAll();  // they all end promptly once their contexts are cancelled
}

void App::Spawn(std::function<void()> work) {
  // Copied under the lock but waited on outside it. Work spawned during a hold waits for that
  // hold; with none, the future is invalid and the work runs at once.
  std::shared_future<void> released;
  {
    MutexLock lock(hold_mu_);
    released = released_;
  }
  tasks_.Spawn([released, work = std::move(work)](const Context&) {
    if (released.valid()) released.wait();
    work();
  });
}

void App::HoldBackgroundWork() {
  MutexLock lock(hold_mu_);
  // A second hold joins the first. Replacing the promise would wake the tasks already waiting,
  // because destroying it makes their future ready.
  if (hold_) return;
  hold_.emplace();
  released_ = hold_->get_future().share();
}

void App::ReleaseBackgroundWork() {
  MutexLock lock(hold_mu_);
  if (!hold_) return;
  hold_->set_value();
  hold_.reset();
  released_ = {};
}

void App::report(const std::string& text) const {
  // Without an engine there is no log to write to, and the text is dropped.
  if (engine_) engine_->Log(text);
}

View App::State() const {
  MutexLock lock(mu_);
  // Returns a copy, so the window can draw from it while tasks go on changing view_.
  return view_;
}

void App::Check() {
  MutexLock lock(mu_);
  if (engine_ && !view_.Busy && !view_.RestartRequested) start(Action::kCheck);
}

void App::SetLauncherVersion(const std::string& version) {
  MutexLock lock(mu_);
  view_.CurrentLauncherVersion = version;
}

void App::Click(Button button, Panels panels) {
  MutexLock lock(mu_);
  // Judged under the lock against the current state, not the one last drawn, so a click on an
  // outdated frame is refused if the button has since been disabled.
  if (!WithPanels(view_, panels).Enabled(button)) return;
  switch (button) {
    case Button::kInstall:
    case Button::kPlay:
    case Button::kRepair:
    case Button::kCheck: start(*ButtonAction(button)); return;
    case Button::kCancel:
      if (cancel_) {
        // From here the listener drops the operation's reports, so this status stays until
        // RunOperation writes the outcome.
        view_.Cancelling = true;
        view_.Status = "Cancelling safely. Your active installation will be preserved.";
        cancel_->Cancel();
      }
      return;
    // The engine ends a paused download as it ends a cancelled one, keeping every verified byte
    // on disk; only what the view offers afterwards differs.
    case Button::kPause:
      if (cancel_) {
        view_.Cancelling = pausing_ = true;
        view_.Status = "Pausing the download…";
        cancel_->Cancel();
      }
      return;
    case Button::kResume:
      // A paused repair resumes as a repair. Anything else becomes an install, including the
      // paused state a check reports for a leftover download, where the last action is kCheck.
      start(view_.Action == Action::kRepair ? Action::kRepair : Action::kInstall);
      return;
    case Button::kLimitOff:
    case Button::kLimit1:
    case Button::kLimit5:
    case Button::kLimit10:
    case Button::kLimit25: {
      const int64_t limit = *ButtonDownloadLimit(button);
      // The view shows the new limit at once. If saving fails, that is only logged and the choice
      // stays on screen.
      view_.DownloadLimit = limit;
      Spawn([this, limit] {
        if (auto saved = engine_->SaveDownloadLimit(limit); !saved) {
          report("Download limit not saved: " + saved.error().message());
        }
      });
      return;
    }
    case Button::kAllNews: OpenNews(news::NewsPageURL()); return;
    case Button::kArticle1:
    case Button::kArticle2: OpenNews(ArticleOf(button, view_).URL); return;
    case Button::kRestart: view_.RestartRequested = true; return;
    case Button::kSettings:
    case Button::kDetails: return;  // the window's panels (Toggle)
    case Button::kProduction:
    case Button::kQa:
    case Button::kDevelopment: start(Action::kInstall, ButtonEnvironment(button)); return;
    case Button::kRetry: start(view_.Action.value_or(Action::kCheck)); return;
    case Button::kOpenLog: {
      // The path is taken now, under mu_, because the task runs without the lock.
      const std::string log = update::LauncherLogPath(view_.InstallDir);
      view_.OpeningLog = true;  // one viewer per hand-off, however often it is clicked
      Spawn([this, log] {
        // Called without mu_, so a slow desktop hand-off blocks neither State nor further clicks.
        const bool opened = seams_.openLog(log).has_value();
        MutexLock lock(mu_);
        view_.OpeningLog = false;
        if (!opened) {
          view_.AuxNote =
              "Could not open launcher.log. Find it in the installation folder shown above.";
        }
      });
      return;
    }
  }
}

void App::OpenNews(const std::string& address) {
  // A refused address leaves the view as it was, with no note.
  if (!news::ValidLink(address)) return;
  view_.OpeningNews = true;
  Spawn([this, address] {
    const bool opened = seams_.openLink(address).has_value();
    MutexLock lock(mu_);
    view_.OpeningNews = false;
    if (!opened) {
      view_.NewsNote =
          "Could not open a browser. Visit " + std::string(news::NewsHost()) + "/news.";
    }
  });
}

void App::start(Action action, std::optional<release::Environment> environment) {
  if (cancel_) cancel_->Cancel();
  // Taken before done_ is replaced, so operations form a chain: with A running and B then C
  // started, C waits for B and B for A, and their engine runs do not overlap.
  std::shared_future<void> previous = done_;
  Context context = action == Action::kCheck ? Context::WithTimeout(lifetime_, kCheckLimit)
                                             : Context::WithCancel(lifetime_);
  // Shared because the task is stored in a std::function, which must be copyable, while a promise
  // can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  cancel_ = context;
  done_ = done->get_future().share();
  // Older operations now fail the generation check, so their late reports and final outcome leave
  // the view alone.
  const uint64_t generation = ++generation_;

  view_.Busy = true;
  view_.Failed = view_.Cancelling = view_.Cancelled = view_.Paused = false;
  pausing_ = false;
  kept_bytes_ = 0;
  view_.Done = view_.Total = view_.RemainingSeconds = 0;
  view_.DownloadRate = 0;
  view_.Action = action;
  view_.Phase = update::Phase::kChecking;
  view_.Status = "Checking your installation…";
  // The offered version and sizes belong to the environment being left. A FetchSize of -1 means
  // unknown; RunOperation then falls back on DownloadSize.
  if (environment) {
    view_.AvailableVersion.clear();
    view_.DownloadSize = 0;
    view_.FetchSize = -1;
    view_.UpdateAvailable = false;
  }

  Spawn(
      [this, generation, action, environment, listener = ListenerFor(generation), context, previous,
       done] { RunOperation(generation, action, environment, listener, context, previous, done); });
}

update::Listener App::ListenerFor(uint64_t generation) {
  update::Listener listener;
  listener.Notify = [this, generation](const std::string& text) {
    MutexLock lock(mu_);
    if (generation == generation_ && !view_.Cancelling) view_.Status = text;
  };
  listener.Observe = [this, generation](const update::Event& event) {
    MutexLock lock(mu_);
    if (generation != generation_ || view_.Cancelling) return;
    view_.Phase = event.Phase;
    if (event.Phase == update::Phase::kAvailable) {
      view_.AvailableVersion = event.Version;
      view_.DownloadSize = event.DownloadSize;
      view_.UpdateAvailable = event.UpdateAvailable;
      view_.FetchSize = event.FetchSize;
      // Kept outside the view until the check ends, when RunOperation decides whether to show a
      // paused download.
      kept_bytes_ = event.KeptBytes;
    }
    // The progress figures describe a download, so entering another phase clears them rather than
    // leaving an old bar on screen.
    if (event.Phase != update::Phase::kDownloading) {
      view_.Done = view_.Total = view_.RemainingSeconds = 0;
      view_.DownloadRate = 0;
    }
  };
  // One estimate per operation, so speed measured in an earlier download does not carry over. The
  // pointer lets copies of the callback share it, and mu_ guards its updates.
  auto estimate = std::make_shared<RateEstimate>();
  listener.Progress = [this, generation, estimate](int64_t done_bytes, int64_t total) {
    // Read before locking, so waiting for mu_ does not distort the measured time.
    const auto now = seams_.now();
    MutexLock lock(mu_);
    if (generation != generation_ || view_.Cancelling) return;
    estimate->Update(view_, done_bytes, total, now);
  };
  return listener;
}

void App::RunOperation(uint64_t generation, Action action,
                       std::optional<release::Environment> environment,
                       const update::Listener& listener, Context context,
                       std::shared_future<void> previous,
                       std::shared_ptr<std::promise<void>> done) {
  // Fulfils the promise on every way out, including the early return; otherwise the next operation
  // would wait forever. Declared before the lock, it is destroyed after it, so the successor
  // starts with mu_ already free.
  struct Signal {
    std::shared_ptr<std::promise<void>> done;
    ~Signal() { done->set_value(); }
  } signal{done};
  if (previous.valid()) previous.wait();  // never overlap the operation before

  // Read after the wait, during which this operation may itself have been cancelled or superseded.
  // In that case neither the environment nor the installation is touched.
  Status result = context.Err();
  if (result && environment) {
    result = engine_->SelectEnvironment(*environment);
    if (result) {
      // Not tied to the generation: the engine has switched environments even if a newer operation
      // is waiting, and the view must say so.
      MutexLock lock(mu_);
      view_.Environment = engine_->Environment();
      view_.Version = engine_->InstalledVersion();
      view_.NeedsRepair = false;
    }
  }
  if (result) result = engine_->Run(context, action, listener);
  if (!result) report(result.error().message());
  // Asked before mu_ is taken, so the engine call does not hold up the window, and asked whatever
  // the outcome was.
  const std::string version = engine_->InstalledVersion();

  MutexLock lock(mu_);
  if (generation != generation_) {
    context.Cancel();
    return;  // superseded: its outcome never reaches the view
  }
  // Both conditions are needed: an operation that finishes or fails for another reason despite the
  // Pause click is shown with that result instead.
  const bool paused = !result && Is(result.error(), kCanceled) && pausing_;
  if (paused) {
    view_.Paused = true;
    view_.Status = "Download paused. Resume continues it where it stopped.";
  } else if (!result && Is(result.error(), kCanceled)) {
    view_.Cancelled = true;
    view_.Status = "Update cancelled. You can resume whenever you’re ready.";
  } else if (!result) {
    view_.Status = result.error().message();
    view_.Failed = true;
    if (Is(result.error(), update::kInstalledFilesNeedRepair)) view_.NeedsRepair = true;
  } else {
    view_.Phase = update::Phase::kReady;
    // A successful check does not clear an earlier need for repair; the other actions do.
    if (action != Action::kCheck) view_.NeedsRepair = false;
    if (action == Action::kInstall || action == Action::kRepair) view_.UpdateAvailable = false;
  }
  view_.Version = version;
  view_.Busy = view_.Cancelling = pausing_ = false;
  // A paused download keeps its figures, so the bar stays where it stopped.
  if (!paused) view_.Done = view_.Total = 0;
  view_.RemainingSeconds = 0;
  view_.DownloadRate = 0;
  // A download left unfinished, by this launcher or one before it, is paused until resumed: what
  // is on disk of what the whole download needs (the check's figure for the rest, else the
  // archive's size).
  if (result && action == Action::kCheck && view_.UpdateAvailable && kept_bytes_ > 0) {
    view_.Paused = true;
    // With 300 bytes kept and 700 to fetch, this shows 300 of 1000. If the fetch size is unknown
    // and the archive is 900, it shows 300 of 900; the cap below keeps Done from passing Total.
    view_.Total = view_.FetchSize >= 0 ? kept_bytes_ + view_.FetchSize : view_.DownloadSize;
    view_.Done = std::min(kept_bytes_, view_.Total);
  }
  // Superseded operations have returned above, so this cannot drop the context of a newer one.
  cancel_.reset();
  context.Cancel();
}

void App::StartNews(const Context& context) {
  std::call_once(news_once_, [&] {
    Context news = Context::WithCancel(context);
    {
      MutexLock lock(hold_mu_);
      // The context derives from the caller's, not from lifetime_, so End reaches it through this
      // list. It is added before the task is spawned.
      owned_.push_back(news);
    }
    Spawn([this, news] {
      for (;;) {
        auto feed = seams_.fetch_news(news);
        // Tested before the result is used, so a fetch cut short by shutdown does not show as a
        // news failure.
        if (news.Done()) return;
        applyNews(feed);
        if (!news.WaitFor(seams_.news_period)) return;
      }
    });
  });
}

void App::applyNews(const Result<news::Feed>& result) {
  MutexLock lock(mu_);
  if (!result) {
    // A failed refresh leaves the earlier posts in place and changes only the note.
    view_.NewsNote = view_.News.Count > 0 ? "News refresh failed; showing earlier posts."
                                          : "News unavailable. Game updates are unaffected.";
    return;
  }
  view_.News = *result;
  view_.NewsNote = result->Count == 0 ? "No news published yet." : "";
}

void App::StartSelfUpdate(const Context& context, SelfUpdateCheck check) {
  std::call_once(self_once_, [&] {
    Context self = Context::WithCancel(context);
    {
      MutexLock lock(hold_mu_);
      owned_.push_back(self);
    }
    Spawn([this, self, check = std::move(check)] {
      auto version = check(self);
      if (!version) {
        // An error after cancellation is expected at shutdown and is not logged.
        if (!self.Done()) report("Launcher update: " + version.error().message());
        return;
      }
      // Locked only now, since the check itself may take long.
      MutexLock lock(mu_);
      view_.LauncherVersion = *version;
    });
  });
}

}  // namespace talmora::ui
