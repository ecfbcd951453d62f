// Where the game is installed when the configuration does not say. Reads the environment only;
// fails with "$XDG_DATA_HOME and $HOME are not defined" when neither is set (Windows:
// "%LocalAppData% is not defined").
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::platform {

// The user's data folder ($XDG_DATA_HOME when absolute, else $HOME/.local/share; on Windows
// %LocalAppData%) joined with "Talmora" and "Game". Not created here.
Result<std::string> DefaultInstallDir();

}  // namespace talmora::platform
