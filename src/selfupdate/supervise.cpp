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
#include "update/install_layout.h"
#include "update/launcher_verification.h"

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
  std::optional<LauncherCandidate> shipped;  // when usable in this run
  Checkpoint checkpoint;
  FailureSet failed;

  bool Failed(const std::string& key) const {
    auto found = failed.find(key);
    return found != failed.end() && found->second;
  }
  // Never blamed, whatever happens to it: the build confirmed last, and before any confirmation
  // the shipped build. When one of these fails the start was at fault, and blaming it would
  // leave nothing to fall back to.
  bool Protected(const std::string& key) const {
    if (checkpoint.HasGood() && key == candidateKey(checkpoint.Good.Manifest)) return true;
    return checkpoint.Highest == 0 && shipped && key == candidateKey(shipped->Manifest);
  }
  Status Confirm(const LauncherCandidate& candidate) {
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

// The run ends here: the hint and the attempt would only mislead the next one.
void ForgetRun(const std::string& home) {
  (void)platform::RemoveFile(SuspectsPath(home));
  (void)platform::RemoveFile(AttemptPath(home));
}

// The home and its state folders exist, and nobody else can change them: whoever can, can
// replace the launcher builds started from them.
Status PrepareHome(const std::string& home) {
  if (auto made = platform::MakeDirs(home, 0700); !made) return made;
  for (const std::string& directory : {StateDir(home), HealthDir(home)}) {
    if (auto made = platform::MakeOwnDir(directory, 0700); !made) return made;
  }
  for (const std::string& directory : {home, StateDir(home)}) {
    auto open_to_others = platform::OthersCanChange(directory);
    if (!open_to_others) return Fail(open_to_others.error());
    if (*open_to_others) {
      return Fail("launcher folder " + directory +
                  " can be changed by other users; make it yours alone (chmod 700 " + directory +
                  ") or reinstall the launcher");
    }
  }
  return {};
}

// The shipped build when it is usable, and the records of earlier runs.
Result<Records> ReadRecords(const std::string& home, const std::string& expected_digest) {
  Records records{home, std::nullopt, {}, {}};
  if (auto bundle = Bundle(home, expected_digest)) records.shipped = std::move(*bundle);
  auto checkpoint = ReadRecord(CheckpointPath(home), Checkpoint{}, DecodeCheckpoint);
  if (!checkpoint) return Fail(DamagedRecord(CheckpointPath(home), checkpoint.error()));
  records.checkpoint = std::move(*checkpoint);
  auto failed = ReadRecord(FailureSetPath(home), FailureSet{}, DecodeFailureSet);
  if (!failed) return Fail(DamagedRecord(FailureSetPath(home), failed.error()));
  records.failed = std::move(*failed);
  return records;
}

// What an earlier run that died left behind. Its suspects are forgiven: that run never learned
// whether they were at fault. Its attempt means the build ran and the supervisor never learned
// the outcome: that build is held back in this run, and blamed if a fallback comes up.
Result<Suspects> RecoverAttempt(const Records& records) {
  const std::string& home = records.home;
  // Whatever cannot be removed there (a folder) would stop every desktop start later on.
  if (auto removed = platform::RemoveFile(SuspectsPath(home)); !removed) {
    return Fail(DamagedRecord(SuspectsPath(home), removed.error()));
  }
  Suspects suspects;
  auto attempt = ReadRecord(AttemptPath(home), std::string(), DecodeAttempt);
  if (!attempt) return Fail(DamagedRecord(AttemptPath(home), attempt.error()));
  if (platform::Exists(AttemptPath(home)) && !records.Protected(*attempt) &&
      !records.Failed(*attempt)) {
    suspects.keys.push_back(*attempt);
  }
  return suspects;
}

// The builds to try, best first: the staged ones at or above the floor, the shipped build when
// it is newer than any confirmed one, the last confirmed build, and the shipped build as the
// last resort.
std::vector<LauncherCandidate> Candidates(const Records& records) {
  const auto& shipped = records.shipped;
  const int64_t highest = records.checkpoint.Highest;
  const int64_t floor = shipped ? std::max(highest, shipped->Manifest.Sequence) : highest;
  std::vector<LauncherCandidate> candidates;
  if (auto staged = LauncherCandidates(StateDir(records.home))) {
    for (auto& candidate : *staged) {
      if (candidate.Manifest.Sequence >= floor) candidates.push_back(std::move(candidate));
    }
  }
  if (shipped && shipped->Manifest.Sequence > highest) candidates.push_back(*shipped);
  if (records.checkpoint.HasGood()) candidates.push_back(records.checkpoint.Good);
  if (shipped) candidates.push_back(*shipped);
  return candidates;
}

// The build that starts, with its entry as verified: what starts is the file that was hashed,
// through the descriptor that hashed it.
struct Chosen {
  LauncherCandidate candidate;
  platform::FileHandle entry;
};

std::optional<Chosen> Choose(const Records& records, const Suspects& suspects) {
  for (auto& candidate : Candidates(records)) {
    const std::string key = candidateKey(candidate.Manifest);
    if (records.Failed(key) || suspects.Holds(key) || !validCandidate(records.home, candidate)) {
      continue;
    }
    if (auto verified =
            update::OpenVerifiedLauncher(records.home, candidate.Directory, candidate.Manifest)) {
      return Chosen{std::move(candidate), std::move(*verified)};
    }
  }
  return std::nullopt;
}

// A run without window: started once, without handshake or records.
SuperviseResult RunHeadless(const std::string& home, const std::vector<std::string>& args,
                            const Chosen& chosen) {
  auto pid = platform::StartProcess(command(home, "", args, chosen.candidate, chosen.entry.get()));
  if (!pid) return Fatal(pid.error());
  auto code = platform::WaitExitCode(*pid);
  const int status = code ? *code : 1;
  if (status == 0) return {0, std::nullopt};
  return {status, code ? ExitError(status) : code.error()};
}

// The passes of one run, under boot.lock: choose a build, start it, learn from the outcome.
class Supervisor {
 public:
  Supervisor(Records records, Suspects suspects, const std::vector<std::string>& args,
             std::chrono::milliseconds ready_timeout, std::chrono::milliseconds confirmation_delay)
      : records_(std::move(records)),
        suspects_(std::move(suspects)),
        args_(args),
        ready_timeout_(ready_timeout),
        confirmation_delay_(confirmation_delay) {}

  SuperviseResult Run() {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      auto chosen = Choose(records_, suspects_);
      if (!chosen) return NothingLeft();
      if (headless(args_)) return RunHeadless(records_.home, args_, *chosen);
      if (auto ended = StartDesktop(*chosen)) return std::move(*ended);
    }
    return Fatal(Error("too many launcher restarts"));
  }

 private:
  // Every build tried in this run failed, and none of them proved the others at fault.
  SuperviseResult NothingLeft() {
    if (suspects_.last) {
      ForgetRun(records_.home);
      return {suspects_.last->status, suspects_.last->error};
    }
    return Fatal(
        Error("no healthy launcher payload; reinstall the launcher (game data is untouched)"));
  }

  // One desktop start through the handshake: how the run ends, or nothing when the next pass
  // chooses again (a restart, or a build that failed unprotected).
  std::optional<SuperviseResult> StartDesktop(const Chosen& chosen) {
    const std::string& home = records_.home;
    const std::string key = candidateKey(chosen.candidate.Manifest);
    suspects_.Save(records_);
    if (auto written = writeJSON(AttemptPath(home), EncodeAttempt(key)); !written) {
      return Fatal(written.error());
    }
    // Decided before the start: a confirmation during it may move the checkpoint.
    const bool is_protected = records_.Protected(key);
    auto outcome = runChild(
        home, args_, ready_timeout_, confirmation_delay_,
        [this](const LauncherCandidate& candidate) {
          if (auto confirmed = records_.Confirm(candidate); !confirmed) return confirmed;
          return suspects_.Blame(records_);
        },
        chosen.candidate, chosen.entry.get());
    if (outcome.confirmed) {
      if (auto removed = platform::RemoveFile(AttemptPath(home)); !removed) {
        return Fatal(removed.error());
      }
      if (outcome.status == config::kRestartStatus) return std::nullopt;
      return SuperviseResult{outcome.status, outcome.error};
    }
    if (is_protected) {
      // The build that last worked failed as well: the start was at fault, not the suspects.
      ForgetRun(home);
      return SuperviseResult{outcome.status, outcome.error};
    }
    suspects_.keys.push_back(key);
    suspects_.last = std::move(outcome);
    return std::nullopt;
  }

  Records records_;
  Suspects suspects_;
  const std::vector<std::string>& args_;
  std::chrono::milliseconds ready_timeout_;
  std::chrono::milliseconds confirmation_delay_;
};

}  // namespace

bool validCandidate(const std::string& home, const LauncherCandidate& candidate) {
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
  if (auto prepared = PrepareHome(home); !prepared) return Fatal(prepared.error());
  auto lock = platform::OpenLockFile(BootLockPath(home));
  if (!lock) return Fatal(lock.error());
  if (!platform::Lock(*lock)) return Fatal(Error("another launcher is already open"));
  auto records = ReadRecords(home, expected_digest);
  if (!records) return Fatal(records.error());
  auto suspects = RecoverAttempt(*records);
  if (!suspects) return Fatal(suspects.error());
  Supervisor supervisor(std::move(*records), std::move(*suspects), args, ready_timeout,
                        confirmation_delay);
  return supervisor.Run();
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
