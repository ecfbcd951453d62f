// How `bootstrap` tells the user about a fatal error: always on standard error, and in a modal
// message box "Talmora Launcher" when a display is available (the user may have started it from
// the desktop, where nobody reads standard error).
#pragma once

#include "base/error.h"

namespace talmora::bootstrap {

void reportError(const Error& error);

}  // namespace talmora::bootstrap
