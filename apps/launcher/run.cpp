#include "run.h"

#include <fcntl.h>

#include <iostream>
#include <optional>

#include "base/flags.h"
#include "base/log.h"
#include "base/path.h"
#include "build_info.h"
#include "config/config.h"
#include "headless_action.h"
#include "failure.h"
#include "launcher_flags.h"
#include "net/http_client.h"
#include "platform/files.h"

namespace talmora::launcher {
int run(const std::vector<std::string>& args) {
  auto executable = platform::ExecutablePath();
  if (!executable) return Failure(executable.error());

  LauncherFlags flags;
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
  if (!config) return HeadlessAction(std::nullopt, config.error().message(), flags, nullptr);

  net::SetDefaultMaxReceiveRate(config->MaxDownloadRate);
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
  const std::string log_path = path::Join(config->InstallDir, "launcher.log");
  LogWriter log([fd = log_file->get(), &log_path](std::string_view line) {
    (void)platform::WriteAll(fd, line, log_path);
  });
  return HeadlessAction(*config, "", flags, &log);
}

}  // namespace talmora::launcher
