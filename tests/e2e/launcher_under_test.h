// The launcher program that end-to-end tests start (its target's TALMORA_LAUNCHER_BINARY), and
// the platform that the builds they publish are for.
#pragma once

#include <string>

#include "platform/host_platform.h"

namespace talmora {

inline const std::string kLauncher = TALMORA_LAUNCHER_BINARY;
inline const std::string kPlatform(platform::kHostPlatform);

}  // namespace talmora
