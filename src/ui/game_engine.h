// What the controller needs of the update engine, and nothing more: the installation it serves,
// its environment setting, one action at a time, and the launcher's log. The controller calls
// one method at a time (it never overlaps two operations), from whichever task runs the
// operation; only Log may come from any task at any time. Tests of the controller's rules stand
// a scripted engine in for the real one.
#pragma once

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
  // Does `action` for the game, reporting through `listener` as it goes.
  virtual Status Run(const Context& context, update::Action action,
                     const update::Listener& listener) = 0;
  // A line for the launcher's log; safe from any thread.
  virtual void Log(const std::string& text) const = 0;
};

// The update engine behind the interface; its own callbacks (the log) stay as they are.
std::unique_ptr<GameEngine> UpdateEngine(update::Engine engine);

}  // namespace talmora::ui
