// What the engine's own files share: reporting through the engine's callbacks and the product
// test. Not for callers of the engine.
#pragma once

#include <string>

#include "update/engine.h"
#include "update/product.h"

namespace talmora::update {

// Calls Observe, when set.
void emit(const Engine& engine, const Event& event);
// Calls Notify, when set, with a message for the user.
void say(const Engine& engine, const std::string& message);
inline bool LauncherProduct(const Engine& engine) { return engine.Product == Product::kLauncher; }

}  // namespace talmora::update
