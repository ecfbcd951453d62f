#include "selfupdate/manager.h"

#include "base/path.h"
#include "selfupdate/home_layout.h"
#include "selfupdate/launcher_candidates.h"
#include "update/launcher_release.h"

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

bool AcceptLauncher(const release::Manifest& offered, int64_t running_sequence,
                    const Checkpoint& checkpoint, const FailureSet& failed) {
  if (offered.Sequence <= running_sequence || offered.Sequence <= checkpoint.Highest) {
    return false;
  }
  auto found = failed.find(candidateKey(offered));
  return found == failed.end() || !found->second;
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

  config::Config staging = Config;
  staging.InstallDir = StateDir(Home);
  auto staged = update::StageLauncher(context, staging, [&](const release::Manifest& offered) {
    return AcceptLauncher(offered, Sequence, *checkpoint, *failed);
  });
  if (!staged) return Fail(staged.error());
  return *staged ? (*staged)->Version : std::string();
}

}  // namespace talmora::selfupdate
