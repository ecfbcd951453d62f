#include "headless_action.h"

#include <iostream>

#include "base/context.h"
#include "base/mutex.h"
#include "desktop.h"
#include "failure.h"
#include "platform/interrupt.h"
#include "release/environment.h"
#include "terminal_progress.h"
#include "update/engine.h"

namespace talmora::launcher {
namespace {

// The engine's messages and progress, which arrive on its threads: to the log and, for an
// action run from the command line, to the terminal, one at a time, so that a message never
// cuts through the progress bar.
class Output {
 public:
  Output(LogWriter* log, bool headless) : log_(log), headless_(headless) {
    if (headless && StandardOutputRedrawsInPlace()) progress_.emplace(std::cout, TerminalColumns);
  }

  bool ShowsProgress() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return progress_.has_value();
  }
  void Message(const std::string& message) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    log_->Line(message);
    if (progress_) {
      progress_->Message(message);
    } else if (headless_) {
      std::cout << message << std::endl;
    }
  }
  void Progress(int64_t done, int64_t total) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (progress_) progress_->Update(done, total);
  }
  void Clear() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (progress_) progress_->Clear();
  }

 private:
  Mutex mu_;
  LogWriter* const log_;
  const bool headless_;
  std::optional<TerminalProgress> progress_ GUARDED_BY(mu_);
};

}  // namespace

int HeadlessAction(const std::optional<config::Config>& config, const std::string& startup_error,
                   const config::LauncherFlags& flags,
                   const std::optional<update::RequestedAction>& action, LogWriter* log) {
  const bool headless = action.has_value();
  std::optional<update::Engine> engine;
  Output output(log, headless);
  if (config) {
    engine.emplace();
    engine->Config = *config;
    engine->Notify = [&output](const std::string& message) { output.Message(message); };
    if (output.ShowsProgress()) {
      engine->Progress = [&output](int64_t done, int64_t total) { output.Progress(done, total); };
    }
    if (!flags.env.empty()) {
      auto environment = release::ParseEnvironment(flags.env);
      if (!environment) return Failure(environment.error());
      engine->Environment = *environment;  // for this run only, not saved
    } else if (auto loaded = engine->LoadEnvironment(); !loaded) {
      return Failure(loaded.error());
    }
  }
  if (!headless) {
    return RunDesktop(std::move(engine),
                      config ? "Ready. Install / Update checks for the latest verified game build."
                             : startup_error,
                      config, flags);
  }
  if (!engine) {
    std::cerr << startup_error << '\n';
    return 1;
  }
  Context context = Context::WithCancel(Context::Background());
  platform::InterruptWatch interrupts(context);
  auto result = engine->Run(context, *action, flags.positional);
  output.Clear();
  if (!result) return Failure(result.error());
  return 0;
}

}  // namespace talmora::launcher
