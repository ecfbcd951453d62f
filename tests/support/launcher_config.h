// The "launcher.json" that end-to-end tests give the launcher: a loopback repository at
// `server_url` (metadata/ and targets/ below it), installing into "game" beside the file.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace talmora::testing {

// `extra` goes into the object as it is: more keys, each after a comma (`,"transfer":"archive"`).
void WriteLauncherConfig(const std::string& path, const std::string& server_url,
                         const std::string& trusted_root, const std::string& extra = "");

// Runs `launcher` from `home` with `-config home/launcher.json` before `args`.
ProcessResult RunLauncher(const std::string& launcher, const std::string& home,
                          std::vector<std::string> args, ProcessOptions options = {});

}  // namespace talmora::testing
