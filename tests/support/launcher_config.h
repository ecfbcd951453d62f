// The "launcher.json" that end-to-end tests give the launcher: a loopback repository at
// `server_url` (metadata/ and targets/ below it), installing into "game" beside the file.
#pragma once

#include <string>

namespace talmora::testing {

void WriteLauncherConfig(const std::string& path, const std::string& server_url,
                         const std::string& trusted_root);

}  // namespace talmora::testing
