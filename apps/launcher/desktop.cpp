#include "desktop.h"

#include <iostream>

#include "base/context.h"
#include "build_info.h"
#include "config/supervisor_protocol.h"
#include "news/news.h"
#include "platform/interrupt.h"
#include "platform/message_box.h"
#include "self_update_steps.h"
#include "ui/app.h"
#include "window/window.h"

namespace talmora::launcher {

int RunDesktop(std::unique_ptr<ui::GameEngine> engine, const std::string& status,
               const std::optional<config::Config>& config, const config::LauncherFlags& flags) {
  const bool configured = engine != nullptr;
  // Before any thread starts, so that SIGINT and SIGTERM reach only the watch: the window then
  // closes whatever runs, and the controller, going out of scope, cancels its operation. The
  // watch outlives the controller, so a second signal cannot cut that clean-up short.
  Context terminated = Context::WithCancel(Context::Background());
  platform::InterruptWatch interrupts(terminated);
  ui::App::Seams seams;
  // The news honours the launcher's rate limit like every other transfer.
  const int64_t max_receive_rate = config ? config->MaxDownloadRate : 0;
  seams.fetch_news = [max_receive_rate](const Context& context) {
    return news::Fetch(context, max_receive_rate);
  };
  ui::App app(std::move(engine), status, std::move(seams));
  app.SetLauncherVersion(kLauncherVersion);
  Context window_context = Context::WithCancel(Context::Background());
  // The news, the self-update check and the update check show their state in the first frame,
  // but their work (the network, the signed metadata) begins once that frame is on screen.
  app.HoldBackgroundWork();
  app.StartNews(window_context);
  std::optional<Context> self_update_context;
  if (auto stop = AddSupervisorSteps(app, config, flags, window_context, self_update_context)) {
    window_context.Cancel();
    return *stop;
  }
  if (configured) app.Check();
  auto ran = window::Run(app, terminated, [&app] { app.ReleaseBackgroundWork(); });
  if (self_update_context) self_update_context->Cancel();
  window_context.Cancel();
  if (!ran) {
    if (Is(ran.error(), window::kNoDisplay)) {
      std::cerr << ran.error().message() << platform::kHeadlessHint << '\n';
    } else {
      std::cerr << ran.error().message() << '\n';
    }
    return 1;
  }
  // Ended by the system: no restart into a staged build.
  if (terminated.Done()) return 0;
  return app.State().RestartRequested ? config::kRestartStatus : 0;
}

}  // namespace talmora::launcher
