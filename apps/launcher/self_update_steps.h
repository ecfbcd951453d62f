// What the desktop start-up adds when the supervisor started this launcher (TALMORA_LAUNCHER_HOME
// set): the ready callback, which confirms the launcher's health once the window is on screen,
// and the background check for a newer launcher build, limited to five minutes.
#pragma once

#include <optional>

#include "base/context.h"
#include "config/config.h"
#include "config/launcher_flags.h"
#include "ui/app.h"

namespace talmora::launcher {

// Installs the steps on `app`. The check runs only with a configuration and without
// -no-self-update; its context derives from `window_context`. Returns the exit status when the
// launcher must stop: 1 after "invalid launcher build sequence" on standard error.
std::optional<int> AddSupervisorSteps(ui::App& app, const std::optional<config::Config>& config,
                                      const config::LauncherFlags& flags,
                                      const Context& window_context,
                                      std::optional<Context>& self_update_context);

}  // namespace talmora::launcher
