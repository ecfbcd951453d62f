// The Windows build's desktop start until its window lands: the headless actions are all there
// is, so a start without -action says so and how to run one.
#include <iostream>

#include "desktop.h"

namespace talmora::launcher {

int RunDesktop(std::unique_ptr<ui::GameEngine>, const std::string&,
               const std::optional<config::Config>&, const config::LauncherFlags&) {
  std::cerr << "the launcher's window is not available on Windows yet; run it with -action\n";
  return 1;
}

}  // namespace talmora::launcher
