// The four things the engine does for a product, as the command line and the window name them.
#pragma once

#include <optional>
#include <string_view>

namespace talmora::update {

enum class Action { kInstall, kPlay, kRepair, kCheck };

// "install", "play", "repair" or "check"; anything else (case matters) is no action.
std::optional<Action> ParseAction(std::string_view text);
std::string_view ActionName(Action action);

}  // namespace talmora::update
