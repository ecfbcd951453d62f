// After start-up: builds the engine, chooses the environment, and runs one headless action (or,
// without -action, the desktop window).
#pragma once

#include <optional>
#include <string>

#include "base/log.h"
#include "config/config.h"
#include "config/launcher_flags.h"
#include "update/action.h"

namespace talmora::launcher {

// `config` is absent when loading failed; `startup_error` is then its text and `log` is null.
// `action` is -action's, none without one. Returns the exit status.
int HeadlessAction(const std::optional<config::Config>& config, const std::string& startup_error,
                   const config::LauncherFlags& flags,
                   const std::optional<update::RequestedAction>& action, LogWriter* log);

}  // namespace talmora::launcher
