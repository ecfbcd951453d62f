// The launcher's command line, as parsed at start-up.
#pragma once

#include <string>
#include <vector>

namespace talmora::launcher {

struct LauncherFlags {
  std::string config;
  std::string action;
  std::string dir;
  bool version = false;
  bool no_self_update = false;
  std::string env;
  std::vector<std::string> positional;  // after the flags; passed on to the game by "play"
};

}  // namespace talmora::launcher
