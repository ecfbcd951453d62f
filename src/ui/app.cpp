#include "ui/app.h"

#include <future>
#include <memory>

#include "base/path.h"
#include "news/news.h"
#include "news/news_site.h"
#include "release/environment.h"
#include "ui/desktop_open.h"
#include "ui/rate_estimate.h"

namespace talmora::ui {
namespace {

constexpr auto kCheckLimit = std::chrono::seconds(30);

std::string VersionOf(const update::Engine& engine) {
  auto state = engine.readState();
  return state ? state->Current.Manifest.Version : "";
}

}  // namespace

App::App(std::optional<update::Engine> engine, std::string status, Seams seams)
    : engine_(std::move(engine)), seams_(std::move(seams)) {
  if (!seams_.openLink) seams_.openLink = openNewsURL;
  if (!seams_.openLog) seams_.openLog = openLocalFile;
  if (!seams_.fetchNews) seams_.fetchNews = news::Fetch;
  if (!seams_.now) seams_.now = Clock::now;
  view_.Status = std::move(status);
  view_.Configured = engine_.has_value();
  view_.NewsNote = "Loading news…";
  if (engine_) {
    view_.Environment = release::Environment(engine_->Environment).value_or("");
    view_.Version = VersionOf(*engine_);
    view_.InstallDir = engine_->Config.InstallDir;
    report_ = engine_->Notify;
  }
}

App::~App() {
  {
    MutexLock lock(hold_mu_);
    lifetime_.Cancel();
    for (const Context& owned : owned_) owned.Cancel();
    if (hold_) hold_->set_value();  // held work sees its cancelled context and ends
    hold_.reset();
  }
  tasks_.JoinAll();  // they all end promptly once their contexts are cancelled
}

void App::spawn(std::function<void()> work) {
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
  if (report_) report_(text);
}

View App::State() const {
  MutexLock lock(mu_);
  return view_;
}

void App::Check() {
  MutexLock lock(mu_);
  if (engine_ && !view_.Busy && !view_.RestartRequested) start(3, "");
}

void App::SetLauncherVersion(const std::string& version) {
  MutexLock lock(mu_);
  view_.CurrentLauncherVersion = version;
}

void App::Click(int index) {
  MutexLock lock(mu_);
  if (!view_.Enabled(index)) return;
  switch (index) {
    case buttonInstall:
    case buttonPlay:
    case buttonRepair:
    case buttonCheck:
      start(index, "");
      return;
    case buttonCancel:
      if (cancel_) {
        view_.Cancelling = true;
        view_.Status = "Cancelling safely. Your active installation will be preserved.";
        cancel_->Cancel();
      }
      return;
    case buttonAllNews:
      openNews(news::NewsPageURL());
      return;
    case buttonArticle1:
    case buttonArticle2:
      openNews(view_.News.Items[static_cast<size_t>(index - buttonArticle1)].URL);
      return;
    case buttonRestart:
      view_.RestartRequested = true;
      return;
    case buttonSettings:
      view_.SettingsOpen = !view_.SettingsOpen;
      view_.DetailsOpen = false;
      return;
    case buttonProduction:
    case buttonQA:
    case buttonDevelopment:
      start(0, kEnvironments[index - buttonProduction]);
      return;
    case buttonDetails:
      if (view_.Failed || !view_.Configured || view_.DetailsOpen) {
        view_.DetailsOpen = !view_.DetailsOpen;
        view_.SettingsOpen = false;
      } else {
        view_.SettingsOpen = !view_.SettingsOpen;
        view_.DetailsOpen = false;
      }
      return;
    case buttonRetry: {
      int action = 3;
      for (int i = 0; i < 4; ++i) {
        if (view_.Action == kActions[i]) action = i;
      }
      start(action, "");
      return;
    }
    case buttonOpenLog: {
      const std::string log = path::Join(view_.InstallDir, "launcher.log");
      view_.OpeningLog = true;  // one viewer per hand-off, however often it is clicked
      spawn([this, log] {
        const bool opened = seams_.openLog(log).has_value();
        MutexLock lock(mu_);
        view_.OpeningLog = false;
        if (!opened) {
          view_.AuxNote = "Could not open launcher.log. Find it in the installation folder shown above.";
        }
      });
      return;
    }
    default:
      return;
  }
}

void App::openNews(const std::string& address) {
  if (!news::ValidLink(address)) return;
  view_.OpeningNews = true;
  spawn([this, address] {
    const bool opened = seams_.openLink(address).has_value();
    MutexLock lock(mu_);
    view_.OpeningNews = false;
    if (!opened) {
      view_.NewsNote = "Could not open a browser. Visit " + std::string(news::NewsHost()) + "/news.";
    }
  });
}

void App::start(int action, const std::string& environment) {
  if (cancel_) cancel_->Cancel();
  std::shared_future<void> previous = done_;
  Context context = action == 3 ? Context::WithTimeout(lifetime_, kCheckLimit)
                                : Context::WithCancel(lifetime_);
  auto done = std::make_shared<std::promise<void>>();
  cancel_ = context;
  done_ = done->get_future().share();
  const uint64_t generation = ++generation_;
  update::Engine engine = *engine_;

  view_.Busy = true;
  view_.Failed = view_.Cancelling = view_.Cancelled = false;
  view_.Done = view_.Total = view_.RemainingSeconds = 0;
  view_.DownloadRate = 0;
  view_.Action = kActions[action];
  view_.Phase = "checking";
  view_.Status = "Checking your installation…";
  if (!environment.empty()) {
    view_.AvailableVersion.clear();
    view_.DownloadSize = 0;
    view_.UpdateAvailable = false;
  }

  // The callbacks of this operation: each update lands only while it is the current one.
  engine.Notify = [this, generation](const std::string& text) {
    report(text);
    MutexLock lock(mu_);
    if (generation == generation_ && !view_.Cancelling) view_.Status = text;
  };
  engine.Observe = [this, generation, previous_observe = engine.Observe](const update::Event& event) {
    if (previous_observe) previous_observe(event);
    MutexLock lock(mu_);
    if (generation != generation_ || view_.Cancelling) return;
    view_.Phase = std::string(update::PhaseText(event.Phase));
    if (event.Phase == update::Phase::kAvailable) {
      view_.AvailableVersion = event.Version;
      view_.DownloadSize = event.DownloadSize;
      view_.UpdateAvailable = event.UpdateAvailable;
    }
    if (event.Phase != update::Phase::kDownloading) {
      view_.Done = view_.Total = view_.RemainingSeconds = 0;
      view_.DownloadRate = 0;
    }
  };
  auto estimate = std::make_shared<RateEstimate>();
  engine.Progress = [this, generation, estimate, previous_progress = engine.Progress](int64_t done_bytes,
                                                                                     int64_t total) {
    if (previous_progress) previous_progress(done_bytes, total);
    const auto now = seams_.now();
    MutexLock lock(mu_);
    if (generation != generation_ || view_.Cancelling) return;
    estimate->Update(view_, done_bytes, total, now);
  };

  spawn([this, generation, action, environment, engine = std::move(engine), context, previous,
         done]() mutable {
    runOperation(generation, action, std::move(environment), std::move(engine), context, previous,
                 done);
  });
}

void App::runOperation(uint64_t generation, int action, std::string environment,
                       update::Engine engine, Context context, std::shared_future<void> previous,
                       std::shared_ptr<std::promise<void>> done) {
  struct Signal {
    std::shared_ptr<std::promise<void>> done;
    ~Signal() { done->set_value(); }
  } signal{done};
  if (previous.valid()) previous.wait();  // never overlap the operation before

  Status result = context.Err();
  if (result && !environment.empty()) {
    result = engine.SelectEnvironment(environment);
    if (result) {
      MutexLock lock(mu_);
      engine_->Environment = engine.Environment;
      view_.Environment = release::Environment(engine.Environment).value_or("");
      view_.Version = VersionOf(engine);
      view_.NeedsRepair = false;
    }
  }
  if (result) result = engine.Run(context, kActions[action], {});
  if (!result) report(result.error().message());
  const std::string version = VersionOf(engine);

  MutexLock lock(mu_);
  if (generation != generation_) {
    context.Cancel();
    return;  // superseded: its outcome never reaches the view
  }
  if (!result && Is(result.error(), kCanceled)) {
    view_.Cancelled = true;
    view_.Status = "Update cancelled. You can resume whenever you’re ready.";
  } else if (!result) {
    view_.Status = result.error().message();
    view_.Failed = true;
    if (Is(result.error(), update::kInstalledFilesNeedRepair)) view_.NeedsRepair = true;
  } else {
    view_.Phase = "ready";
    if (action != 3) view_.NeedsRepair = false;
    if (action == 0 || action == 2) view_.UpdateAvailable = false;
  }
  view_.Version = version;
  view_.Busy = view_.Cancelling = false;
  view_.Done = view_.Total = view_.RemainingSeconds = 0;
  view_.DownloadRate = 0;
  cancel_.reset();
  context.Cancel();
}

void App::StartNews(const Context& context) {
  std::call_once(news_once_, [&] {
    Context news = Context::WithCancel(context);
    {
      MutexLock lock(hold_mu_);
      owned_.push_back(news);
    }
    spawn([this, news] {
      for (;;) {
        auto feed = seams_.fetchNews(news);
        if (news.Done()) return;
        applyNews(feed);
        if (!news.WaitFor(seams_.newsPeriod)) return;
      }
    });
  });
}

void App::applyNews(const Result<news::Feed>& result) {
  MutexLock lock(mu_);
  if (!result) {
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
    spawn([this, self, check = std::move(check)] {
      auto version = check(self);
      if (!version) {
        if (!self.Done()) report("Launcher update: " + version.error().message());
        return;
      }
      MutexLock lock(mu_);
      view_.LauncherVersion = *version;
    });
  });
}

}  // namespace talmora::ui
