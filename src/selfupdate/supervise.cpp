#include "selfupdate/supervise.h"

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "config/supervisor_protocol.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "selfupdate/bundle.h"
#include "selfupdate/child.h"
#include "selfupdate/home_layout.h"
#include "selfupdate/records.h"
#include "update/engine.h"
#include "update/install_layout.h"

namespace talmora::selfupdate {
namespace {

constexpr int kMaxPasses = 8;

SuperviseResult Fatal(Error error) { return {1, std::move(error)}; }

// A record that cannot be read stops every start until it is dealt with, so the message names
// it and the way out; the error stays recognisable inside.
Error DamagedRecord(const std::string& path, const Error& error) {
  return Error::Wrap("damaged launcher record " + path + " (" + error.message() +
                         "); reinstall the launcher to reset its records (game data is untouched)",
                     error);
}

// The supervisor's knowledge for one run: read once, updated in memory as it writes.
struct Records {
  std::string home;
  Checkpoint checkpoint;
  FailureSet failed;

  bool Failed(const std::string& key) const {
    auto found = failed.find(key);
    return found != failed.end() && found->second;
  }
  Status Confirm(const update::LauncherCandidate& candidate) {
    Checkpoint next{std::max(checkpoint.Highest, candidate.Manifest.Sequence), candidate};
    if (auto written = writeJSON(CheckpointPath(home), EncodeCheckpoint(next)); !written) {
      return written;
    }
    checkpoint = std::move(next);
    return {};
  }
};

// Builds that ended unconfirmed in this run. A launcher that cannot come up because of how it
// was started (no usable display, a bad flag, an install_dir it cannot create) would fail the
// same way in any build, so such a build is blamed only once a fallback has come up in the same
// run. Meanwhile "suspect.json" names them, so that the fallback's own update check does not
// offer them again; a run that dies keeps no blame, and the build gets one more try.
struct Suspects {
  std::vector<std::string> keys;
  std::optional<ChildOutcome> last;  // how the last of them ended

  bool Holds(const std::string& key) const {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  // Only a hint for the fallback's update check: when it cannot be written or removed in the
  // middle of a run (a full disk), the check may offer a suspect once more, which must not stop
  // a start. One that is damaged before the run is reported at its start, with the way out.
  void Save(const Records& records) const {
    if (keys.empty()) {
      (void)platform::RemoveFile(SuspectsPath(records.home));
      return;
    }
    FailureSet held;
    for (const auto& key : keys) held[key] = true;
    (void)writeJSON(SuspectsPath(records.home), EncodeFailureSet(held));
  }
  // The fallback came up: every suspect was at fault.
  Status Blame(Records& records) {
    if (keys.empty()) return {};
    FailureSet grown = records.failed;
    for (const auto& key : keys) grown[key] = true;
    if (auto written = writeJSON(FailureSetPath(records.home), EncodeFailureSet(grown)); !written) {
      return written;
    }
    records.failed = std::move(grown);
    keys.clear();
    last.reset();  // blamed: how they ended is no longer this run's outcome
    // The blame is durable; a leftover hint must not end the launcher that just came up.
    (void)platform::RemoveFile(SuspectsPath(records.home));
    return {};
  }
};

}  // namespace

bool validCandidate(const std::string& home, const update::LauncherCandidate& candidate) {
  if (candidate.Manifest.Platform != platform::kHostPlatform) return false;
  if (candidate.Directory == ShippedBuildDir(home)) return true;
  return path::Dir(candidate.Directory) == StagedBuildsDir(home) &&
         update::HasBuildDirectoryPrefix(path::Base(candidate.Directory));
}

SuperviseResult supervise(const std::string& home_text, const std::string& expected_digest,
                          const std::vector<std::string>& args,
                          std::chrono::milliseconds ready_timeout,
                          std::chrono::milliseconds confirmation_delay) {
  auto absolute = platform::AbsolutePath(home_text);
  if (!absolute) return Fatal(absolute.error());
  const std::string home = *absolute;
  Records records{home, {}, {}};
  if (auto made = platform::MakeDirs(home, 0700); !made) return Fatal(made.error());
  for (const std::string& directory : {StateDir(home), HealthDir(home)}) {
    if (auto made = platform::MakeOwnDir(directory, 0700); !made) return Fatal(made.error());
  }
  // Whoever can change these folders can replace the launcher builds started from them.
  for (const std::string& directory : {home, StateDir(home)}) {
    auto open_to_others = platform::OthersCanChange(directory);
    if (!open_to_others) return Fatal(open_to_others.error());
    if (*open_to_others) {
      return Fatal(Error("launcher folder " + directory +
                         " can be changed by other users; make it yours alone (chmod 700 " +
                         directory + ") or reinstall the launcher"));
    }
  }
  auto lock = platform::OpenLockFile(BootLockPath(home));
  if (!lock) return Fatal(lock.error());
  if (!platform::Lock(*lock)) return Fatal(Error("another launcher is already open"));

  std::optional<update::LauncherCandidate> shipped;
  if (auto bundle = Bundle(home, expected_digest)) shipped = std::move(*bundle);

  auto checkpoint = readRecord(CheckpointPath(home), Checkpoint{}, DecodeCheckpoint);
  if (!checkpoint) return Fatal(DamagedRecord(CheckpointPath(home), checkpoint.error()));
  records.checkpoint = std::move(*checkpoint);
  auto failed = readRecord(FailureSetPath(records.home), FailureSet{}, DecodeFailureSet);
  if (!failed) return Fatal(DamagedRecord(FailureSetPath(records.home), failed.error()));
  records.failed = std::move(*failed);

  const auto& good = records.checkpoint.Good;
  auto protected_key = [&](const std::string& key) {
    if (records.checkpoint.HasGood() && key == update::candidateKey(good.Manifest)) return true;
    return records.checkpoint.Highest == 0 && shipped && key == update::candidateKey(shipped->Manifest);
  };
  // Suspects of a run that died are forgiven: that run never learned whether they were at fault.
  // Whatever cannot be removed there (a folder) would stop every desktop start later on.
  if (auto removed = platform::RemoveFile(SuspectsPath(records.home)); !removed) {
    return Fatal(DamagedRecord(SuspectsPath(records.home), removed.error()));
  }
  // An attempt left behind means its build ran and the supervisor never learned the outcome: it
  // is held back in this run, and blamed if a fallback comes up.
  Suspects suspects;
  auto attempt = readRecord(AttemptPath(records.home), std::string(), DecodeAttempt);
  if (!attempt) return Fatal(DamagedRecord(AttemptPath(records.home), attempt.error()));
  if (platform::Exists(AttemptPath(records.home)) && !protected_key(*attempt) &&
      !records.Failed(*attempt)) {
    suspects.keys.push_back(*attempt);
  }

  update::Engine engine;
  engine.Product = "launcher";
  engine.Config.InstallDir = StateDir(home);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    auto staged = update::LauncherCandidates(engine);
    int64_t floor = records.checkpoint.Highest;
    if (shipped && shipped->Manifest.Sequence > floor) floor = shipped->Manifest.Sequence;
    std::vector<update::LauncherCandidate> candidates;
    if (staged) {
      for (auto& candidate : *staged) {
        if (candidate.Manifest.Sequence >= floor) candidates.push_back(std::move(candidate));
      }
    }
    if (shipped && shipped->Manifest.Sequence > records.checkpoint.Highest) {
      candidates.push_back(*shipped);
    }
    if (records.checkpoint.HasGood()) candidates.push_back(good);
    if (shipped) candidates.push_back(*shipped);

    // What starts is the entry as it was verified, through the descriptor that hashed it.
    const update::LauncherCandidate* chosen = nullptr;
    platform::UniqueFd entry;
    for (const auto& candidate : candidates) {
      const std::string key = update::candidateKey(candidate.Manifest);
      if (records.Failed(key) || suspects.Holds(key) || !validCandidate(home, candidate)) continue;
      if (auto verified =
              update::OpenVerifiedLauncher(home, candidate.Directory, candidate.Manifest)) {
        entry = std::move(*verified);
        chosen = &candidate;
        break;
      }
    }
    if (chosen == nullptr) {
      // Every build tried in this run failed, and none of them proved the others at fault.
      if (suspects.last) {
        (void)platform::RemoveFile(SuspectsPath(records.home));
        (void)platform::RemoveFile(AttemptPath(records.home));
        return {suspects.last->status, suspects.last->error};
      }
      return Fatal(Error("no healthy launcher payload; reinstall the launcher (game data is untouched)"));
    }

    if (headless(args)) {
      auto pid = platform::StartProcess(command(home, "", args, *chosen, entry.get()));
      if (!pid) return Fatal(pid.error());
      auto code = platform::WaitExitCode(*pid);
      const int status = code ? *code : 1;
      if (status == 0) return {0, std::nullopt};
      return {status, code ? ExitError(status) : code.error()};
    }

    const std::string key = update::candidateKey(chosen->Manifest);
    suspects.Save(records);
    if (auto written = writeJSON(AttemptPath(records.home), EncodeAttempt(key)); !written) {
      return Fatal(written.error());
    }
    const bool is_protected =
        (records.checkpoint.HasGood() && key == update::candidateKey(good.Manifest)) ||
        (records.checkpoint.Highest == 0 && chosen->Directory == ShippedBuildDir(home));
    auto outcome = runChild(
        home, args, ready_timeout, confirmation_delay,
        [&records, &suspects](const update::LauncherCandidate& candidate) {
          if (auto confirmed = records.Confirm(candidate); !confirmed) {
            return confirmed;
          }
          return suspects.Blame(records);
        },
        *chosen, entry.get());
    if (outcome.confirmed) {
      if (auto removed = platform::RemoveFile(AttemptPath(records.home)); !removed) {
        return Fatal(removed.error());
      }
      if (outcome.status == config::kRestartStatus) continue;
      return {outcome.status, outcome.error};
    }
    if (is_protected) {
      // The build that last worked failed as well: the start was at fault, not the suspects.
      (void)platform::RemoveFile(SuspectsPath(records.home));
      (void)platform::RemoveFile(AttemptPath(records.home));
      return {outcome.status, outcome.error};
    }
    suspects.keys.push_back(key);
    suspects.last = std::move(outcome);
  }
  return Fatal(Error("too many launcher restarts"));
}

SuperviseResult Run(const std::string& home, const std::string& expected_digest,
                    const std::vector<std::string>& args) {
  // Any launcher would end the same way, and no build must be held to account for it.
  if (!headless(args) && !platform::DesktopAvailable()) {
    return Fatal(Error::Wrap(platform::kNoDisplay.message() + std::string(platform::kHeadlessHint),
                             platform::kNoDisplay));
  }
  return supervise(home, expected_digest, args, std::chrono::seconds(45), std::chrono::seconds(2));
}

}  // namespace talmora::selfupdate
