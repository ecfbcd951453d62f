#include "selfupdate/supervise.h"

#include <cerrno>

#include "base/path.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "platform/process.h"
#include "selfupdate/bundle.h"
#include "selfupdate/child.h"
#include "selfupdate/records.h"
#include "update/engine.h"

namespace talmora::selfupdate {
namespace {

constexpr int kMaxPasses = 8;
constexpr int kRestartStatus = 23;

SuperviseResult Fatal(Error error) { return {1, std::move(error)}; }

// The supervisor's knowledge for one run: read once, updated in memory as it writes.
struct Records {
  std::string state_dir;
  Checkpoint checkpoint;
  FailureSet failed;

  std::string file(const char* name) const { return path::Join(state_dir, name); }
  bool Failed(const std::string& key) const {
    auto found = failed.find(key);
    return found != failed.end() && found->second;
  }
  Status MarkFailed(const std::string& key) {
    FailureSet grown = failed;
    grown[key] = true;
    if (auto written = writeJSON(file("failed.json"), EncodeFailureSet(grown)); !written) {
      return written;
    }
    failed = std::move(grown);
    return {};
  }
  Status Confirm(const update::LauncherCandidate& candidate) {
    Checkpoint next{std::max(checkpoint.Highest, candidate.Manifest.Sequence), candidate};
    if (auto written = writeJSON(file("confirmed.json"), EncodeCheckpoint(next)); !written) {
      return written;
    }
    checkpoint = std::move(next);
    return {};
  }
};

}  // namespace

bool validCandidate(const std::string& home, const update::LauncherCandidate& candidate) {
  if (candidate.Manifest.Platform != platform::kHostPlatform) return false;
  if (candidate.Directory == path::Join(home, "app")) return true;
  return path::Dir(candidate.Directory) == path::Join(path::Join(home, ".launcher"), "releases") &&
         path::Base(candidate.Directory).starts_with("build-");
}

SuperviseResult supervise(const std::string& home_text, const std::string& expected_digest,
                          const std::vector<std::string>& args,
                          std::chrono::milliseconds ready_timeout,
                          std::chrono::milliseconds confirmation_delay) {
  auto absolute = platform::AbsolutePath(home_text);
  if (!absolute) return Fatal(absolute.error());
  const std::string home = *absolute;
  Records records{path::Join(home, ".launcher"), {}, {}};
  if (auto made = platform::MakeDirs(home, 0700); !made) return Fatal(made.error());
  for (const std::string& directory : {records.state_dir, records.file("health")}) {
    if (auto made = platform::MakeOwnDir(directory, 0700); !made) return Fatal(made.error());
  }
  auto lock = platform::OpenLockFile(records.file("boot.lock"));
  if (!lock) return Fatal(lock.error());
  if (!platform::Lock(*lock)) return Fatal(Error("another launcher is already open"));

  std::optional<update::LauncherCandidate> shipped;
  if (auto bundle = Bundle(home, expected_digest)) shipped = std::move(*bundle);

  auto checkpoint = readRecord(records.file("confirmed.json"), Checkpoint{}, DecodeCheckpoint);
  if (!checkpoint) return Fatal(checkpoint.error());
  records.checkpoint = std::move(*checkpoint);
  auto failed = readRecord(records.file("failed.json"), FailureSet{}, DecodeFailureSet);
  if (!failed) return Fatal(failed.error());
  records.failed = std::move(*failed);

  const auto& good = records.checkpoint.Good;
  auto protected_key = [&](const std::string& key) {
    if (records.checkpoint.HasGood() && key == update::candidateKey(good.Manifest)) return true;
    return records.checkpoint.Highest == 0 && shipped && key == update::candidateKey(shipped->Manifest);
  };
  // An attempt left behind means its build ran and the supervisor never learned the outcome.
  auto attempt = readRecord(records.file("attempt.json"), std::string(), DecodeAttempt);
  if (!attempt) return Fatal(attempt.error());
  if (platform::Exists(records.file("attempt.json")) && !protected_key(*attempt)) {
    if (auto marked = records.MarkFailed(*attempt); !marked) return Fatal(marked.error());
  }

  update::Engine engine;
  engine.Product = "launcher";
  engine.Config.InstallDir = records.state_dir;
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

    const update::LauncherCandidate* chosen = nullptr;
    for (const auto& candidate : candidates) {
      if (!records.Failed(update::candidateKey(candidate.Manifest)) &&
          validCandidate(home, candidate) &&
          update::VerifyLauncher(candidate.Directory, candidate.Manifest)) {
        chosen = &candidate;
        break;
      }
    }
    if (chosen == nullptr) {
      return Fatal(Error("no healthy launcher payload; reinstall the launcher (game data is untouched)"));
    }

    if (headless(args)) {
      auto pid = platform::StartProcess(command(home, "", args, *chosen));
      if (!pid) return Fatal(pid.error());
      auto code = platform::WaitExitCode(*pid);
      const int status = code ? *code : 1;
      if (status == 0) return {0, std::nullopt};
      return {status, code ? ExitError(status) : code.error()};
    }

    const std::string key = update::candidateKey(chosen->Manifest);
    if (auto written = writeJSON(records.file("attempt.json"), EncodeAttempt(key)); !written) {
      return Fatal(written.error());
    }
    const bool is_protected =
        (records.checkpoint.HasGood() && key == update::candidateKey(good.Manifest)) ||
        (records.checkpoint.Highest == 0 && chosen->Directory == path::Join(home, "app"));
    auto outcome = runChild(home, args, ready_timeout, confirmation_delay,
                            [&records](const update::LauncherCandidate& candidate) {
                              return records.Confirm(candidate);
                            },
                            *chosen);
    if (outcome.confirmed) {
      if (auto removed = platform::RemoveFile(records.file("attempt.json")); !removed) {
        return Fatal(removed.error());
      }
      if (outcome.status == kRestartStatus) continue;
      return {outcome.status, outcome.error};
    }
    if (is_protected) {
      (void)platform::RemoveFile(records.file("attempt.json"));
      return {outcome.status, outcome.error};
    }
    if (auto marked = records.MarkFailed(key); !marked) return Fatal(marked.error());
  }
  return Fatal(Error("too many launcher restarts"));
}

SuperviseResult Run(const std::string& home, const std::string& expected_digest,
                    const std::vector<std::string>& args) {
  return supervise(home, expected_digest, args, std::chrono::seconds(45), std::chrono::seconds(2));
}

}  // namespace talmora::selfupdate
