// The launcher's confirmation to the supervisor that its window came up: the health file
// ".launcher/health/<token>" under TALMORA_LAUNCHER_HOME, holding the token, the version and the
// build sequence on three lines, without a final line feed.
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::selfupdate {

// Writes the health file (atomically, 0600) for the token in TALMORA_READY_TOKEN. Succeeds
// without writing when either variable is empty: no supervisor, or a headless start. Errors:
// "invalid launcher health handoff" for a token that is not 16 bytes of hexadecimal or a relative
// home, the parse error of a `sequence` that is not a 64-bit decimal integer, and the write's.
Status Ready(const std::string& version, const std::string& sequence);

}  // namespace talmora::selfupdate
