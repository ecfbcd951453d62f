// Without -action: the window. The controller is made from the engine (or, when the
// configuration failed, without one, showing the error), the news start, the supervisor's steps
// are added when it started us, the initial check runs, and the window runs until it is closed.
// Returns the exit status: 0, 23 after a restart request, or 1 with one line on standard error
// when the window cannot run or the build sequence is invalid under the supervisor. SIGINT and
// SIGTERM close the window even while an operation runs, cancel it, and give 0.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "config/launcher_flags.h"
#include "ui/game_engine.h"

namespace talmora::launcher {

// `engine` is null when the configuration failed to load, `config` absent.
int RunDesktop(std::unique_ptr<ui::GameEngine> engine, const std::string& status,
               const std::optional<config::Config>& config, const config::LauncherFlags& flags);

}  // namespace talmora::launcher
