// Where the launcher keeps what it can always make again (drawn frames): the user's cache
// folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache when HOME is absolute) joined with
// "Talmora" and "Launcher" (on Windows %LocalAppData%\Talmora\Launcher\Cache). Reads the
// environment only; nothing is created here.
#pragma once

#include <optional>
#include <string>

namespace talmora::platform {

// Nothing when neither variable gives a folder.
std::optional<std::string> UserCacheDir();

// The linker's build id of the running program in hex: any change to its code or the data
// compiled into it gives another. Empty when the program was linked without one.
std::string ProgramBuildId();

}  // namespace talmora::platform
