// How `bootstrap` tells the user about a fatal error: always on standard error, and for a desktop
// start also in a modal message box "Talmora Launcher" when a display is available (started from
// the desktop, nobody reads standard error). A headless run (-action, -h, -version, a command line
// the launcher refuses) reports on standard error alone: a script or a remote shell must never
// wait for a click on a box that nobody sees.
#pragma once

#include "base/error.h"

namespace talmora::bootstrap {

// `desktop_start`: the arguments would open the launcher's window (selfupdate::headless is false).
// Returns once the user has closed the box, or at once when none is shown.
void reportError(const Error& error, bool desktop_start);

}  // namespace talmora::bootstrap
