#include "headless_action.h"

#include <iostream>
#include <optional>

#include "base/context.h"
#include "base/mutex.h"
#include "failure.h"
#include "platform/interrupt.h"
#include "terminal_progress.h"
#include "ui/format.h"

namespace talmora::launcher {
namespace {

// The engine's messages and progress, which arrive on its threads: to the log and the terminal,
// one at a time, so that a message never cuts through the progress bar.
class Output {
 public:
  explicit Output(LogWriter& log) : log_(log) {
    if (StandardOutputRedrawsInPlace()) progress_.emplace(std::cout, TerminalColumns);
  }

  bool ShowsProgress() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return progress_.has_value();
  }
  void Message(const std::string& message) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    log_.Line(message);
    if (progress_) {
      progress_->Message(message);
    } else {
      std::cout << message << std::endl;
    }
  }
  void Progress(int64_t done, int64_t total) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (progress_) progress_->Update(done, total);
  }
  void Clear() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (progress_) progress_->Clear();
  }

 private:
  Mutex mu_;
  LogWriter& log_;
  std::optional<TerminalProgress> progress_ GUARDED_BY(mu_);
};

}  // namespace

int RunHeadlessAction(const update::Engine& engine, const update::RequestedAction& action,
                      const std::vector<std::string>& args, LogWriter& log) {
  Output output(log);
  update::Listener listener;
  listener.Notify = [&output](const std::string& message) { output.Message(message); };
  if (output.ShowsProgress()) {
    listener.Progress = [&output](int64_t done, int64_t total) { output.Progress(done, total); };
  }
  // A check's figure for the update it found, told once the check has said what it found; as in
  // the window, only an installed game has an update (a first install prints what it always did).
  std::optional<std::string> size_note;
  const bool installed = !engine.InstalledVersion().empty();
  listener.Observe = [&size_note, installed](const update::Event& event) {
    if (installed && event.Phase == update::Phase::kAvailable && event.UpdateAvailable &&
        event.FetchSize >= 0) {
      size_note = ui::UpdateSizeNote(event.Version, event.FetchSize);
    }
  };
  Context context = Context::WithCancel(Context::Background());
  platform::InterruptWatch interrupts(context);
  auto result = engine.Run(context, action, args, listener);
  if (result && size_note) output.Message(*size_note);
  output.Clear();
  if (!result) return Failure(result.error());
  return 0;
}

}  // namespace talmora::launcher
