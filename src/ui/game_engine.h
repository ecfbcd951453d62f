// What the controller needs of the update engine, and nothing more: the installation it serves,
// its environment and download limit settings, one action at a time, and the launcher's log. The
// controller calls one method at a time (it never overlaps two operations), from whichever task
// runs the operation; only Log and the download limit's two may come from any task at any time.
// Tests of the controller's rules stand a scripted engine in for the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/environment.h"
#include "update/action.h"
#include "update/engine.h"

namespace talmora::ui {

class GameEngine {
 public:
  virtual ~GameEngine() = default;

  virtual std::string InstallDir() const = 0;
  // The environment the engine serves.
  virtual release::Environment Environment() const = 0;
  // The installed game's version; "" when nothing is installed or the state cannot be read.
  virtual std::string InstalledVersion() const = 0;
  // Saves `environment` as the setting; the next actions serve it. Fails (the setting kept)
  // while the installation is locked.
  virtual Status SelectEnvironment(release::Environment environment) = 0;
  // The player's download limit, bytes per second (0 off); setting it holds at once for a
  // download under way, also when saving it fails. Either may come while an action runs.
  virtual int64_t DownloadLimit() const = 0;
  virtual Status SaveDownloadLimit(int64_t limit) = 0;
  // Does `action` for the game, reporting through `listener` as it goes; its messages also go
  // to the log.
  virtual Status Run(const Context& context, update::Action action,
                     const update::Listener& listener) = 0;
  // A line for the launcher's log; safe from any thread.
  virtual void Log(const std::string& text) const = 0;
};

// Where the launcher's log lines go; safe from any thread. May be unset.
using LogSink = std::function<void(const std::string&)>;

// The update engine behind the interface, its messages and Log's lines going to `log`.
std::unique_ptr<GameEngine> UpdateEngine(update::Engine engine, LogSink log);

}  // namespace talmora::ui
