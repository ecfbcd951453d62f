// Handing a news link or the log file to the user's desktop: the default browser or viewer,
// through the platform's opener (xdg-open on Linux, ShellExecuteW on Windows; see
// platform/desktop_opener.h for how long it blocks); safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::ui {

// A news link accepted by ValidLink; else "invalid news link".
Status openNewsURL(const std::string& address);
// A file of this machine, by its absolute path.
Status openLocalFile(const std::string& path);
// Errors: "no browser could open the news page" when the desktop could not take the target
// (the caller shows its own note for the log file).
Status openDesktopTarget(const std::string& target);

}  // namespace talmora::ui
