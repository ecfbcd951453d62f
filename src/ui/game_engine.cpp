#include "ui/game_engine.h"

namespace talmora::ui {
namespace {

class RealEngine final : public GameEngine {
 public:
  explicit RealEngine(update::Engine engine) : engine_(std::move(engine)) {}

  std::string InstallDir() const override { return engine_.Config.InstallDir; }
  release::Environment Environment() const override { return engine_.Environment; }
  std::string InstalledVersion() const override { return engine_.InstalledVersion(); }
  Status SelectEnvironment(release::Environment environment) override {
    return engine_.SelectEnvironment(environment);
  }
  Status Run(const Context& context, update::Action action,
             const update::Listener& listener) override {
    return engine_.Run(context, action, {}, listener);
  }
  void Log(const std::string& text) const override {
    if (engine_.Notify) engine_.Notify(text);
  }

 private:
  update::Engine engine_;
};

}  // namespace

std::unique_ptr<GameEngine> UpdateEngine(update::Engine engine) {
  return std::make_unique<RealEngine>(std::move(engine));
}

}  // namespace talmora::ui
