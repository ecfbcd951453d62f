// Handing a news link or the log file to the user's desktop: the default browser or viewer,
// through xdg-open started without a shell, the target one argument. Blocks until xdg-open has
// ended, or for at most a second and a half while it lingers (a lingering xdg-open is reaped in
// the background); safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::ui {

// A news link accepted by ValidLink; else "invalid news link".
Status openNewsURL(const std::string& address);
// A file of this machine, by its absolute path.
Status openLocalFile(const std::string& path);
// Errors: "no browser could open the news page" when xdg-open is missing, cannot start or
// fails within that moment (the caller shows its own note for the log file).
Status openDesktopTarget(const std::string& target);

}  // namespace talmora::ui
