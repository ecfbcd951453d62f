/*
 * Binds the launcher's flags to a LauncherFlags, and parses a command line into a throwaway one to
 * tell whether a window will open.
 */
#include "config/launcher_flags.h"

#include "config/supervisor_protocol.h"

namespace talmora::config {

void DefineLauncherFlags(FlagSet& set, LauncherFlags& flags, const std::string& default_config) {
  set.String(kConfigFlag, &flags.config, default_config, "launcher configuration");
  set.String(kActionFlag, &flags.action, "",
             "headless action: check, install, repair, play (default: desktop UI)");
  set.String("dir", &flags.dir, "", "override game installation directory");
  set.Bool(kVersionFlag, &flags.version, false, "show launcher version");
  set.Bool("no-self-update", &flags.no_self_update, false,
           "disable background launcher update checks");
  set.String("env", &flags.env, "", "game environment: prod, qa or dev (default: saved setting)");
}

// Sharing DefineLauncherFlags keeps this answer in step with the launcher's own parsing. The empty
// configuration default does no harm, as only version and action are looked at.
bool RunsWithoutWindow(const std::vector<std::string>& args) {
  LauncherFlags flags;
  FlagSet set("launcher");
  DefineLauncherFlags(set, flags, "");
  if (!set.Parse(args)) return true;  // help, or the usage and status 2
  return flags.version || !flags.action.empty();
}

}  // namespace talmora::config
