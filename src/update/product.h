// What an installation holds: the game, or the launcher's own builds (the supervisor's home).
// The engine's `Product` field keeps the text form its callers set; everything inside reads this.
#pragma once

#include <string_view>

#include "base/error.h"

namespace talmora::update {

enum class Product { kGame, kLauncher };

// "game" (also "") or "launcher"; anything else fails with "invalid product".
Result<Product> ParseProduct(std::string_view text);
std::string_view ProductName(Product product);

}  // namespace talmora::update
