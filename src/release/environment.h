// The three environments a game is published in, and where each one's targets live.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::release {

enum class Environment { kProd, kQa, kDev };
inline constexpr Environment kEnvironments[] = {Environment::kProd, Environment::kQa,
                                                Environment::kDev};

// "prod", "qa" or "dev"; "" gives kProd. Anything else fails with "invalid environment %q: choose
// prod, qa or dev".
Result<Environment> ParseEnvironment(std::string_view name);
// "prod", "qa" or "dev".
std::string_view EnvironmentName(Environment environment);

// The canonical environment name: "" gives "prod"; "prod", "qa" and "dev" stay as they are.
Result<std::string> CanonicalEnvironment(std::string_view name);

// The repository directory of the game's targets: "game" for prod, "game/qa", "game/dev".
std::string GameProduct(Environment environment);

}  // namespace talmora::release
