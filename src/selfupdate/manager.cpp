#include "selfupdate/manager.h"

#include "base/path.h"
#include "selfupdate/home_layout.h"
#include "update/engine.h"
#include "update/launcher_candidates.h"
#include "update/product.h"

namespace talmora::selfupdate {
namespace {

// The failure set for a check: JSON null counts as an empty set here, unlike for the supervisor,
// which owns the record and insists on its exact form.
Result<FailureSet> DecodeFailuresForCheck(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first != std::string_view::npos && text.substr(first, last - first + 1) == "null") {
    return FailureSet{};
  }
  return DecodeFailureSet(text);
}

}  // namespace

const Error kNoNewerLauncherUpdate("no newer launcher update");

Status AcceptLauncher(const release::Manifest& offered, int64_t running_sequence,
                      const Checkpoint& checkpoint, const FailureSet& failed) {
  if (offered.Sequence <= running_sequence || offered.Sequence <= checkpoint.Highest) {
    return Fail(kNoNewerLauncherUpdate);
  }
  if (auto found = failed.find(update::candidateKey(offered));
      found != failed.end() && found->second) {
    return Fail(kNoNewerLauncherUpdate);
  }
  return {};
}

Result<std::string> Manager::Check(const Context& context) const {
  if (Sequence <= 0 || !path::IsAbs(Home)) return Fail("launcher supervisor is required");
  auto checkpoint = ReadRecord(CheckpointPath(Home), Checkpoint{}, DecodeCheckpoint);
  if (!checkpoint) return Fail(checkpoint.error());
  auto failed = ReadRecord(FailureSetPath(Home), FailureSet{}, DecodeFailuresForCheck);
  if (!failed) return Fail(failed.error());
  // Builds the supervisor holds back while this launcher shows whether they were at fault.
  auto suspects = ReadRecord(SuspectsPath(Home), FailureSet{}, DecodeFailuresForCheck);
  if (!suspects) return Fail(suspects.error());
  for (const auto& [key, held] : *suspects) {
    if (held) (*failed)[key] = true;
  }

  update::Engine engine;
  engine.Product = update::Product::kLauncher;
  engine.Config = Config;
  engine.Config.InstallDir = StateDir(Home);
  engine.Accept = [this, checkpoint = *checkpoint,
                   failed = *failed](const release::Manifest& offered) {
    return AcceptLauncher(offered, Sequence, checkpoint, failed);
  };
  if (auto staged = engine.Run(context, update::Action::kInstall, {}); !staged) {
    if (Is(staged.error(), kNoNewerLauncherUpdate)) return std::string();
    return Fail(staged.error());
  }
  auto candidates = update::LauncherCandidates(engine);
  if (!candidates) return Fail(candidates.error());
  if (candidates->empty()) return Fail("staged launcher is missing");
  return candidates->front().Manifest.Version;
}

}  // namespace talmora::selfupdate
