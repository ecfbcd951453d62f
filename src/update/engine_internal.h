// What the engine's own files share: reporting to the operation's listener and the product test.
// Not for callers of the engine.
#pragma once

#include <string>

#include "update/engine.h"
#include "update/product.h"

namespace talmora::update {

// Calls the listener's Observe, when set.
void emit(const Listener& listener, const Event& event);
// Calls the listener's Notify, when set, with a message for the user.
void say(const Listener& listener, const std::string& message);
inline bool LauncherProduct(const Engine& engine) { return engine.Product == Product::kLauncher; }

}  // namespace talmora::update
