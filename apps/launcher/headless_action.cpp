#include "headless_action.h"

#include <iostream>
#include <mutex>

#include "base/context.h"
#include "failure.h"
#include "platform/interrupt.h"
#include "release/environment.h"
#include "desktop_road.h"
#include "terminal_progress.h"
#include "update/engine.h"

namespace talmora::launcher {

int HeadlessAction(const std::optional<config::Config>& config, const std::string& startup_error,
                   const config::LauncherFlags& flags, LogWriter* log) {
  const bool headless = !flags.action.empty();
  std::optional<update::Engine> engine;
  std::mutex output;
  std::optional<TerminalProgress> progress;
  if (headless && StandardOutputIsTerminal()) progress.emplace(std::cout, TerminalColumns);
  if (config) {
    engine.emplace();
    engine->Config = *config;
    engine->Notify = [log, headless, &output, &progress](const std::string& message) {
      std::lock_guard lock(output);
      log->Line(message);
      if (progress) {
        progress->Message(message);
      } else if (headless) {
        std::cout << message << std::endl;
      }
    };
    if (progress) {
      engine->Progress = [&output, &progress](int64_t done, int64_t total) {
        std::lock_guard lock(output);
        progress->Update(done, total);
      };
    }
    if (!flags.env.empty()) {
      auto environment = release::CanonicalEnvironment(flags.env);
      if (!environment) return Failure(environment.error());
      engine->Environment = *environment;  // for this run only, not saved
    } else if (auto loaded = engine->LoadEnvironment(); !loaded) {
      return Failure(loaded.error());
    }
  }
  if (!headless) {
    return DesktopRoad(std::move(engine), config ? "Ready. Install / Update checks for the latest verified game build."
                                                 : startup_error,
                       config, flags);
  }
  if (!engine) {
    std::cerr << startup_error << '\n';
    return 1;
  }
  Context context = Context::WithCancel(Context::Background());
  platform::InterruptWatch interrupts(context);
  auto result = engine->Run(context, flags.action, flags.positional);
  if (progress) progress->Clear();
  if (!result) return Failure(result.error());
  return 0;
}

}  // namespace talmora::launcher
