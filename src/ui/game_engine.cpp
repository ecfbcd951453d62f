/*
 * Adapts an update::Engine to the GameEngine interface. Settings and actions pass straight through
 * to the engine it owns, while the messages of a run are also written to a log sink. UpdateEngine
 * moves both into the adapter and hands it out as the interface.
 */
#include "ui/game_engine.h"

namespace talmora::ui {
namespace {

class RealEngine final : public GameEngine {
 public:
  RealEngine(update::Engine engine, LogSink log)
      : engine_(std::move(engine)), log_(std::move(log)) {}

  std::string InstallDir() const override { return engine_.Config.InstallDir; }
  release::Environment Environment() const override { return engine_.Environment; }
  std::string InstalledVersion() const override { return engine_.InstalledVersion(); }
  Status SelectEnvironment(release::Environment environment) override {
    return engine_.SelectEnvironment(environment);
  }
  int64_t DownloadLimit() const override { return engine_.DownloadLimit->load(); }
  Status SaveDownloadLimit(int64_t limit) override { return engine_.SaveDownloadLimit(limit); }
  Status Run(const Context& context, update::Action action,
             const update::Listener& listener) override {
    // The operation's one listener: the controller's, with every message also in the log.
    update::Listener logged = listener;
    // Only Notify is replaced in the copy; the listener's other members stay as given. The lambda
    // refers to this object and the caller's listener, so both must outlive the run.
    logged.Notify = [this, &listener](const std::string& text) {
      Log(text);
      if (listener.Notify) listener.Notify(text);
    };
    return engine_.Run(context, action, {}, logged);
  }
  void Log(const std::string& text) const override {
    // Calling an empty std::function throws, so without a sink the line is dropped.
    if (log_) log_(text);
  }

 private:
  update::Engine engine_;
  LogSink log_;
};

}  // namespace

std::unique_ptr<GameEngine> UpdateEngine(update::Engine engine, LogSink log) {
  return std::make_unique<RealEngine>(std::move(engine), std::move(log));
}

}  // namespace talmora::ui
