// The launcher's command line: its six flags, defined once for the launcher, which parses them,
// and for the supervisor, which must know from the same rules whether a command line opens the
// launcher's window or ends without one.
#pragma once

#include <string>
#include <vector>

#include "base/flags.h"

namespace talmora::config {

struct LauncherFlags {
  std::string config;
  std::string action;
  std::string dir;
  bool version = false;
  bool no_self_update = false;
  std::string env;
  std::vector<std::string> positional;  // after the flags; passed on to the game by "play"
};

// Registers the six flags on `set`, writing into `flags`; `default_config` is -config's default.
void DefineLauncherFlags(FlagSet& set, LauncherFlags& flags, const std::string& default_config);

// Whether the launcher given `args` ends without opening its window: a command line its parser
// refuses (status 2), help, -version (in any spelling the parser takes as true), or a non-empty
// -action.
bool RunsWithoutWindow(const std::vector<std::string>& args);

}  // namespace talmora::config
