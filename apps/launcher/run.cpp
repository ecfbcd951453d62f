#include "run.h"

#include <iostream>
#include <optional>

#include "base/flags.h"
#include "base/log.h"
#include "base/path.h"
#include "build_info.h"
#include "config/config.h"
#include "config/launcher_flags.h"
#include "desktop.h"
#include "failure.h"
#include "headless_action.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/rotating_file.h"
#include "release/environment.h"
#include "ui/game_engine.h"
#include "update/action.h"
#include "update/install_layout.h"

namespace talmora::launcher {

// Every action appends to the log; a launcher left open for months must not fill the disk.
constexpr int64_t kLauncherLogLimit = int64_t{8} << 20;

namespace {

// The window's first status line, once the configuration has loaded.
constexpr char kReadyStatus[] =
    "Ready. Install / Update checks for the latest verified game build.";

// The engine of this run, serving the environment -env names (for this run only, not saved) or
// else the saved one.
Result<update::Engine> LauncherEngine(const config::Config& config,
                                      const config::LauncherFlags& flags) {
  update::Engine engine;
  engine.Config = config;
  if (!flags.env.empty()) {
    auto environment = release::ParseEnvironment(flags.env);
    if (!environment) return Fail(environment.error());
    engine.Environment = *environment;
  } else if (auto loaded = engine.LoadEnvironment(); !loaded) {
    return Fail(loaded.error());
  }
  return engine;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto executable = platform::ExecutablePath();
  if (!executable) return Failure(executable.error());

  config::LauncherFlags flags;
  FlagSet flag_set(path::Base(*executable));
  config::DefineLauncherFlags(flag_set, flags,
                              path::Join(path::Dir(*executable), config::kConfigFileName));
  if (auto parsed = flag_set.Parse(args); !parsed) {
    if (Is(parsed.error(), kHelpRequested)) {
      std::cerr << flag_set.Usage();
      return 0;
    }
    std::cerr << parsed.error().message() << '\n' << flag_set.Usage();
    return 2;
  }
  flags.positional = flag_set.Rest();
  // Without -action, the window.
  std::optional<update::RequestedAction> action;
  if (!flags.action.empty()) action = update::RequestedAction::Parse(flags.action);

  if (flags.version) {
    std::cout << kLauncherVersion << '\n';
    return 0;
  }

  auto config = config::LoadConfig(flags.config);
  if (!config) {
    // The window shows why; a headless run has nothing to do.
    if (action) return Failure(config.error());
    return RunDesktop(nullptr, config.error().message(), std::nullopt, flags);
  }

  if (!flags.dir.empty()) {
    auto absolute = platform::AbsolutePath(flags.dir);
    if (!absolute) return Failure(absolute.error());
    config->InstallDir = std::move(*absolute);
  }
  if (auto made = platform::MakeDirs(config->InstallDir, 0700); !made) {
    return Failure(made.error());
  }
  // A FIFO or a folder under its name fails here, naming it, rather than hanging every start.
  auto log_file = platform::RotatingFile::Open(
      update::LauncherLogPath(config->InstallDir), kLauncherLogLimit,
      /*truncate=*/false,
      [](std::string_view message) { return FormatLogLine(platform::LocalTimeNow(), message); });
  if (!log_file) return Failure(log_file.error());
  LogWriter log([&log_file](std::string_view line) { (void)log_file->Append(line); },
                platform::LocalTimeNow);
  auto engine = LauncherEngine(*config, flags);
  if (!engine) return Failure(engine.error());
  if (const std::string ignored = engine->LoadDownloadLimit(); !ignored.empty()) log.Line(ignored);
  if (action) return RunHeadlessAction(*engine, *action, flags.positional, log);
  return RunDesktop(
      ui::UpdateEngine(std::move(*engine), [&log](const std::string& line) { log.Line(line); }),
      kReadyStatus, std::optional<config::Config>(*config), flags);
}

}  // namespace talmora::launcher
