// Starting the installed game of the engine's environment and waiting for it, under the
// installation lock that Run holds.
//
// Errors: "install the game first: ..." without an installed state, kInstalledFilesNeedRepair
// from the verification, a refused argument, "game exited: ... (see game.log)" for a non-zero
// exit, "game stopped: ..." (wrapping the context's error) when `context` ended the game, and
// the file system's or process start's errors. Writes nothing but "game.log", which holds this
// launch only and turns into "game.log.1" past 8 MiB (never through a link).
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/engine.h"

namespace talmora::update {

// How the game learns its environment: this variable, set anew for every launch.
inline constexpr char kGameEnvironmentVariable[] = "TALMORA_ENVIRONMENT";

// Verifies the current build, then starts its entry with "--env", the environment and `args`,
// output to "game.log", and waits until it ends. Once `context` is done the game is asked to
// end (SIGTERM) and killed a few seconds later if it has not.
// Reports through `listener`.
Status play(const Engine& engine, const Listener& listener, const Context& context,
            const std::vector<std::string>& args);

// "--env", the environment and the arguments; refuses arguments that choose the environment.
Result<std::vector<std::string>> environmentArgs(const std::vector<std::string>& args,
                                                 const std::string& environment);

}  // namespace talmora::update
