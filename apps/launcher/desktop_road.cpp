/*
 * Runs the window from start to exit status: the app takes the engine, the news and the first
 * check start before the window blocks, and their context is cancelled once it returns.
 */
#include "desktop_road.h"

#include <iostream>

#include "base/context.h"
#include "build_info.h"
#include "ui/app.h"
#include "window/window.h"

namespace talmora::launcher {

int DesktopRoad(std::optional<update::Engine> engine, const std::string& status) {
  const bool configured = engine.has_value();
  ui::App app(std::move(engine), status);
  app.SetLauncherVersion(kLauncherVersion);
  Context window_context = Context::WithCancel(Context::Background());
  app.StartNews(window_context);
  if (configured) app.Check();
  auto ran = window::Run(app);
  window_context.Cancel();
  if (!ran) {
    if (Is(ran.error(), window::kNoDisplay)) {
      std::cerr << ran.error().message() << "; use -action for a headless run\n";
    } else {
      std::cerr << ran.error().message() << '\n';
    }
    return 1;
  }
  // A window that failed has already returned 1, so it cannot ask for a restart.
  return app.State().RestartRequested ? 23 : 0;
}

}  // namespace talmora::launcher
