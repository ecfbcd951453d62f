// Where an engine operation is, as its observers see it.
#pragma once

#include <optional>
#include <string_view>

namespace talmora::update {

enum class Phase { kChecking, kAvailable, kVerifying, kDownloading, kInstalling, kRunning, kReady };

// "checking", "available", "verifying", "downloading", "installing", "running", "ready".
std::string_view PhaseText(Phase phase);
// The phase of a PhaseText; any other text is none.
std::optional<Phase> ParsePhase(std::string_view text);

}  // namespace talmora::update
