// The launcher's identity, fixed when it is built: each launcher executable is linked with its own
// definition (see talmora_launcher_build in CMakeLists.txt).
#pragma once

namespace talmora::launcher {

extern const char kLauncherVersion[];
extern const char kBuildSequence[];  // positive decimal

}  // namespace talmora::launcher
