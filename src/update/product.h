// What an installation holds: the game, or the launcher's own builds (the supervisor's home).
#pragma once

namespace talmora::update {

enum class Product { kGame, kLauncher };

}  // namespace talmora::update
