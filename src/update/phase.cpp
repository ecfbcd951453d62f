/*
 * Turns phases into lowercase text and back; the parser compares its input with PhaseText of each
 * phase, so each spelling is written only once.
 */
#include "update/phase.h"

namespace talmora::update {

std::string_view PhaseText(Phase phase) {
  switch (phase) {
    case Phase::kChecking: return "checking";
    case Phase::kAvailable: return "available";
    case Phase::kVerifying: return "verifying";
    case Phase::kDownloading: return "downloading";
    case Phase::kInstalling: return "installing";
    case Phase::kRunning: return "running";
    case Phase::kReady: return "ready";
  }
  return "";
}

std::optional<Phase> ParsePhase(std::string_view text) {
  // A phase missing from this list would still have a text but never parse back.
  for (Phase phase : {Phase::kChecking, Phase::kAvailable, Phase::kVerifying, Phase::kDownloading,
                      Phase::kInstalling, Phase::kRunning, Phase::kReady}) {
    if (text == PhaseText(phase)) return phase;
  }
  return std::nullopt;
}

}  // namespace talmora::update
