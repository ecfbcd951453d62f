#include "run.h"

#include <fcntl.h>

#include <iostream>
#include <mutex>
#include <optional>

#include "base/flags.h"
#include "base/log.h"
#include "base/path.h"
#include "build_info.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "release/environment.h"
#include "update/engine.h"

namespace talmora::launcher {
namespace {

struct Flags {
  std::string config;
  std::string action;
  std::string dir;
  bool version = false;
  bool no_self_update = false;
  std::string env;
  std::vector<std::string> positional;
};

int Failure(const Error& error) {
  std::cerr << error.message() << '\n';
  return 1;
}

// Everything after start-up: the engine set-up and the choice between headless and desktop.
int Continue(const std::optional<config::Config>& config, const std::string& startup_error,
             const Flags& flags, LogWriter* log) {
  const bool headless = !flags.action.empty();
  std::optional<update::Engine> engine;
  std::mutex output;
  if (config) {
    engine.emplace();
    engine->Config = *config;
    engine->Notify = [log, headless, &output](const std::string& message) {
      std::lock_guard lock(output);
      log->Line(message);
      if (headless) std::cout << message << std::endl;
    };
    if (!flags.env.empty()) {
      auto environment = release::Environment(flags.env);
      if (!environment) return Failure(environment.error());
      engine->Environment = *environment;  // for this run only, not saved
    } else if (auto loaded = engine->LoadEnvironment(); !loaded) {
      return Failure(loaded.error());
    }
  }
  if (!headless) {
    std::cerr << (config ? "" : startup_error + "\n")
              << "the desktop window is not available in this build; use -action\n";
    return 1;
  }
  if (!engine) {
    std::cerr << startup_error << '\n';
    return 1;
  }
  Context context = Context::WithCancel(Context::Background());
  platform::InterruptWatch interrupts(context);
  if (auto result = engine->Run(context, flags.action, flags.positional); !result) {
    return Failure(result.error());
  }
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto executable = platform::ExecutablePath();
  if (!executable) return Failure(executable.error());

  Flags flags;
  FlagSet flag_set(path::Base(*executable));
  flag_set.String("config", &flags.config, path::Join(path::Dir(*executable), "launcher.json"),
                  "launcher configuration");
  flag_set.String("action", &flags.action, "",
                  "headless action: check, install, repair, play (default: desktop UI)");
  flag_set.String("dir", &flags.dir, "", "override game installation directory");
  flag_set.Bool("version", &flags.version, false, "show launcher version");
  flag_set.Bool("no-self-update", &flags.no_self_update, false,
                "disable background launcher update checks");
  flag_set.String("env", &flags.env, "",
                  "game environment: prod, qa or dev (default: saved setting)");
  if (auto parsed = flag_set.Parse(args); !parsed) {
    if (Is(parsed.error(), kHelpRequested)) {
      std::cerr << flag_set.Usage();
      return 0;
    }
    std::cerr << parsed.error().message() << '\n' << flag_set.Usage();
    return 2;
  }
  flags.positional = flag_set.Rest();

  if (flags.version) {
    std::cout << kLauncherVersion << '\n';
    return 0;
  }

  auto config = config::LoadConfig(flags.config);
  if (!config) return Continue(std::nullopt, config.error().message(), flags, nullptr);

  if (!flags.dir.empty()) {
    auto absolute = platform::AbsolutePath(flags.dir);
    if (!absolute) return Failure(absolute.error());
    config->InstallDir = std::move(*absolute);
  }
  if (auto made = platform::MakeDirs(config->InstallDir, 0700); !made) {
    return Failure(made.error());
  }
  auto log_file = platform::OpenFile(path::Join(config->InstallDir, "launcher.log"),
                                     O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (!log_file) return Failure(log_file.error());
  LogWriter log(log_file->get());
  return Continue(*config, "", flags, &log);
}

}  // namespace talmora::launcher
