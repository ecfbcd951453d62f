// One engine action without a window (-action): the engine's messages on standard output and in
// the log, its progress as a redrawn line on a terminal that redraws, and SIGINT or SIGTERM
// cancelling the action.
#pragma once

#include <string>
#include <vector>

#include "base/log.h"
#include "update/action.h"
#include "update/engine.h"

namespace talmora::launcher {

// Returns the exit status: 0, or 1 with the engine's error on standard error.
int RunHeadlessAction(const update::Engine& engine, const update::RequestedAction& action,
                      const std::vector<std::string>& args, LogWriter& log);

}  // namespace talmora::launcher
