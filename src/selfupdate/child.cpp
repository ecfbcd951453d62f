/*
 * Runs one launcher build as a child process and decides whether it came up healthy. The child
 * gets a random token in its environment, and the health file named after that token must hold the
 * expected text. One thread blocks on the child's exit and puts the status in a slot; the calling
 * thread waits on that slot and looks at the file between waits. Once the text has been there long
 * enough, confirm is called, and from then on only the exit matters. If the child is not ready in
 * time or confirm fails, it is killed.
 */
#include "selfupdate/child.h"

#include <thread>

#include "base/hex.h"
#include "base/mutex.h"
#include "base/path.h"
#include "base/random.h"
#include "config/launcher_flags.h"
#include "config/supervisor_protocol.h"
#include "platform/files.h"
#include "selfupdate/home_layout.h"

namespace talmora::selfupdate {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// The waiting task's one-slot queue: the child's exit status, put once, never blocking.
class ExitSlot {
 public:
  void Put(int status) {
    MutexLock lock(mutex_);
    status_ = status;
    ready_.NotifyAll();
  }
  // The status once it is there, or nothing when `until` comes first.
  std::optional<int> WaitUntil(Clock::time_point until) {
    // The loop repeats the test because a wait can wake without a status. The status is read, not
    // taken, so a later call gets it again.
    MutexLock lock(mutex_);
    while (!status_ && Clock::now() < until) ready_.WaitUntil(mutex_, until);
    return status_;
  }
  int Wait() {
    MutexLock lock(mutex_);
    while (!status_) ready_.Wait(mutex_);
    return *status_;
  }

 private:
  Mutex mutex_;
  CondVar ready_;
  std::optional<int> status_ GUARDED_BY(mutex_);
};

// Status 1, not confirmed: the result of every failure that has no exit status of its own to
// report.
ChildOutcome Failed(Error error) { return {1, false, std::move(error)}; }

}  // namespace

bool headless(const std::vector<std::string>& args) { return config::RunsWithoutWindow(args); }

// The config flag goes before the caller's arguments, which keep their order.
platform::ProcessSpec command(const std::string& home, const std::string& token,
                              const std::vector<std::string>& args,
                              const LauncherCandidate& candidate, platform::FileRef entry_file) {
  platform::ProcessSpec spec;
  spec.executable = path::Join(candidate.Directory, candidate.Manifest.Entry);
  spec.executable_file = entry_file;
  spec.args = {std::string("-") + config::kConfigFlag, LauncherConfigPath(home)};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  const std::string home_entry = std::string(config::kLauncherHomeVariable) + "=";
  const std::string token_entry = std::string(config::kReadyTokenVariable) + "=";
  for (auto& entry : platform::CurrentEnvironment()) {
    // Inherited values of both variables are dropped, so the child sees just the ones added below.
    // The "=" in the prefix spares variables whose names merely begin the same way.
    if (entry.starts_with(home_entry) || entry.starts_with(token_entry)) continue;
    spec.environment.push_back(std::move(entry));
  }
  spec.environment.push_back(home_entry + home);
  spec.environment.push_back(token_entry + token);
  spec.inherit_stdio = true;
  return spec;
}

Error ExitError(int status) { return Error("exit status " + std::to_string(status)); }

ChildOutcome runChild(const std::string& home, const std::vector<std::string>& args,
                      std::chrono::milliseconds ready_timeout,
                      std::chrono::milliseconds confirmation_delay, const Confirmation& confirm,
                      const LauncherCandidate& candidate, platform::FileRef entry_file) {
  auto random = RandomBytes(config::kReadyTokenBytes);
  if (!random) return Failed(random.error());
  // A fresh token for each run means a health file left by an earlier one has another path and
  // another text.
  const std::string token = HexEncode(*random);
  const std::string health = HealthPath(home, token);
  struct RemoveHealth {
    const std::string& path;
    // Runs on every return, after a failed start too. Being declared before the waiter, it is
    // destroyed after the waiter's join, when the child has ended.
    ~RemoveHealth() { (void)platform::RemoveFile(path); }
  } remove_health{health};

  auto pid = platform::StartProcess(command(home, token, args, candidate, entry_file));
  if (!pid) return Failed(pid.error());
  ExitSlot slot;
  std::jthread waiter([&slot, child = *pid] {
    auto code = platform::WaitExitCode(child);
    // A failed wait still puts a status, or slot.Wait() would block for good. The slot is declared
    // before the thread, so it outlives it.
    slot.Put(code ? *code : 1);
  });
  // Every way out below has the child ended and its status taken, so the waiter is done.
  auto give_up = [&](Error error) {
    (void)platform::KillProcess(*pid);
    slot.Wait();
    return Failed(std::move(error));
  };

  const std::string expected = config::HealthText(token, candidate.Manifest.Version,
                                                  std::to_string(candidate.Manifest.Sequence));
  auto matches = [&] {
    // Anything longer cannot match, and is not read.
    auto text = platform::ReadRegularFile(health, static_cast<int64_t>(expected.size()),
                                          Error("health file too long"));
    return text && *text == expected;
  };
  const auto started = Clock::now();
  const auto ready_deadline = started + ready_timeout;
  std::optional<Clock::time_point> first_sighting;
  bool confirmed = false;
  auto next_tick = started + kPollPeriod;
  for (;;) {
    // Once confirmed there is no deadline and no polling: Wait() blocks until the exit, and the
    // branch below always returns.
    const auto wake = confirmed ? Clock::time_point::max() : std::min(next_tick, ready_deadline);
    if (auto status = confirmed ? std::optional<int>(slot.Wait()) : slot.WaitUntil(wake)) {
      // A launcher that ends early with 0 or the restart status still counts as confirmed if its
      // health text is there; the confirmation delay is not asked of it.
      if (!confirmed && (*status == 0 || *status == config::kRestartStatus) && matches()) {
        if (auto written = confirm(candidate); !written) return Failed(written.error());
        confirmed = true;
      }
      // A restart status is passed on together with its exit error. Status 0 without confirmation
      // is a failure and is reported as 1.
      if (confirmed || *status != 0) {
        return {*status, confirmed,
                *status == 0 ? std::nullopt : std::optional(ExitError(*status))};
      }
      return Failed(Error("launcher exited without a valid health confirmation"));
    }
    const auto now = Clock::now();
    // The deadline covers the confirmation delay as well: with a timeout of 10 s and a delay of 2
    // s, the text must be seen before second 8.
    if (now >= ready_deadline) return give_up(Error("launcher did not become ready"));
    // Ticks advance from the previous tick, not from now, so a slow file read does not shift the
    // ones after it.
    next_tick += kPollPeriod;
    if (!matches()) continue;
    if (!first_sighting) first_sighting = now;
    if (now - *first_sighting >= confirmation_delay) {
      if (auto written = confirm(candidate); !written) return give_up(written.error());
      confirmed = true;
    }
  }
}

}  // namespace talmora::selfupdate
