// The three environments a game is published in, and where each one's targets live.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::release {

// The canonical environment name: "" gives "prod"; "prod", "qa" and "dev" stay as they are.
Result<std::string> Environment(std::string_view name);

// The repository directory of the game's targets: "game" for prod, "game/qa", "game/dev".
Result<std::string> GameProduct(std::string_view environment);

}  // namespace talmora::release
