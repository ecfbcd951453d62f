/*
 * Starts the installed build and blocks until it ends. The arguments are checked first, so a
 * refused one fails before the installed state is read. The state then names the build to verify,
 * and only a verified build is started, with a rebuilt environment and its output captured into
 * the game log. Failures up to the start return before kRunning is emitted, and kReady follows
 * only a wait that succeeded.
 */
#include "update/play.h"
#include "update/engine_internal.h"

#include <chrono>

#include "base/path.h"
#include "platform/files.h"
#include "platform/output_capture.h"
#include "platform/process.h"
#include "release/environment.h"
#include "update/install_layout.h"
#include "update/verify.h"

namespace talmora::update {

// A game that logs every frame must not fill the disk over a long session.
constexpr int64_t kGameLogLimit = int64_t{8} << 20;

Result<std::vector<std::string>> environmentArgs(const std::vector<std::string>& args,
                                                 const std::string& environment) {
  for (const auto& arg : args) {
    // Both spellings of a flag are refused, "--env test" through the equality and "--env=test"
    // through the prefix. The "=" in the prefix keeps other flags usable: "--envelope" matches
    // neither test.
    for (const std::string reserved : {"-env", "--env", "--talmora-environment"}) {
      if (arg == reserved || arg.starts_with(reserved + "=")) {
        return Fail("choose the environment in launcher settings or with the launcher's -env flag");
      }
    }
  }
  std::vector<std::string> out{"--env", environment};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// How long a game asked to end (the launcher itself being ended) has before it is killed.
constexpr std::chrono::milliseconds kGameStopGrace = std::chrono::seconds(3);

Status play(const Engine& engine, const Listener& listener, const Context& context,
            const std::vector<std::string>& args) {
  const std::string environment(release::EnvironmentName(engine.Environment));
  auto game_args = environmentArgs(args, environment);
  if (!game_args) return Fail(game_args.error());
  auto current = engine.readState();
  if (!current) return Fail(Wrap("install the game first: ", current.error()));
  emit(listener, {Phase::kVerifying});
  say(listener, "Verifying installed game...");
  const std::string& home = engine.Config.InstallDir;
  const std::string releases = ReleasesDir(home);
  if (auto verified = verify(releases, current->Current); !verified) return verified;

  platform::ProcessSpec spec;
  spec.working_directory = path::Join(releases, current->Current.Directory);
  spec.executable = path::Join(spec.working_directory, current->Current.Manifest.Entry);
  spec.args = std::move(*game_args);
  // An inherited copy of the variable is dropped before the new one is appended. With two entries
  // of one name, the value the game sees would depend on how it searches its environment.
  for (auto& entry : platform::CurrentEnvironment()) {
    if (!entry.starts_with(std::string(kGameEnvironmentVariable) + "=")) {
      spec.environment.push_back(std::move(entry));
    }
  }
  spec.environment.push_back(std::string(kGameEnvironmentVariable) + "=" + environment);
  auto log = platform::RotatingFile::Open(GameLogPath(home), kGameLogLimit,
                                          /*truncate=*/true);
  if (!log) return Fail(log.error());
  auto output = platform::OutputCapture::Start(std::move(*log));
  if (!output) return Fail(output.error());
  spec.output = (*output)->write_end();
  // The write end is closed before the result is looked at, so a failed start gives it up too.
  auto pid = platform::StartProcess(spec);
  (*output)->CloseWriteEnd();
  if (!pid) return Fail(pid.error());
  emit(listener, {Phase::kRunning});
  say(listener, "Game running - close the game before updating.");
  auto ended = platform::WaitProcess(*pid, context, kGameStopGrace);
  // A log that could not be written never turns a game's exit into a failure.
  (void)(*output)->Finish();
  if (!ended) {
    // These two errors mean that the context ended the wait, not that the game failed by itself.
    // Wrapping keeps the cause visible to Is in the callers.
    if (Is(ended.error(), kCanceled) || Is(ended.error(), kDeadlineExceeded)) {
      return Fail(Error::Wrap("game stopped: " + ended.error().message(), ended.error()));
    }
    return Fail(
        Error::Wrap("game exited: " + ended.error().message() + " (see game.log)", ended.error()));
  }
  emit(listener, {Phase::kReady});
  say(listener, "Ready to play: " + current->Current.Manifest.Version);
  return {};
}

}  // namespace talmora::update
