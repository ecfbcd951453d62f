// The launcher program's entry: command line, configuration, installation directory and log, the
// engine and its environment, then one headless action (-action) or the desktop window.
#pragma once

#include <string>
#include <vector>

namespace talmora::launcher {

// `args` excludes the program name. Returns the process exit status.
int run(const std::vector<std::string>& args);

}  // namespace talmora::launcher
