/*
 * Ties the app to the supervisor that started it, and leaves the app alone when the home variable
 * is unset or empty. The ready callback goes in first, so it is there even when the check is left
 * out.
 */
#include "self_update_steps.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "base/parse_int.h"
#include "build_info.h"
#include "config/supervisor_protocol.h"
#include "platform/environment.h"
#include "selfupdate/manager.h"
#include "selfupdate/ready.h"

namespace talmora::launcher {

std::optional<int> AddSupervisorSteps(ui::App& app, const std::optional<config::Config>& config,
                                      const config::LauncherFlags& flags,
                                      const Context& window_context,
                                      std::optional<Context>& self_update_context) {
  const auto home = platform::EnvironmentVariable(config::kLauncherHomeVariable);
  if (!home || home->empty()) return std::nullopt;
  app.OnReady = [] { return selfupdate::Ready(kLauncherVersion, kBuildSequence); };
  if (!config || flags.no_self_update) return std::nullopt;

  auto sequence = ParseInt64(kBuildSequence);
  if (!sequence || *sequence <= 0) {
    std::cerr << "invalid launcher build sequence\n";
    return 1;
  }
  selfupdate::Manager manager{*home, *sequence, *config};
  // Stored through the caller's reference so that the caller can cancel the check when the window
  // ends, before the 300 seconds are over.
  self_update_context = Context::WithTimeout(window_context, std::chrono::seconds(300));
  // The manager is captured by value because the check can run after this function has returned.
  app.StartSelfUpdate(*self_update_context,
                      [manager](const Context& context) { return manager.Check(context); });
  return std::nullopt;
}

}  // namespace talmora::launcher
