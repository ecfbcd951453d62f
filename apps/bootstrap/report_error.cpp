#include "report_error.h"

#include <SDL.h>

#include <cstdlib>
#include <iostream>

namespace talmora::bootstrap {
namespace {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

void reportError(const Error& error) {
  std::cerr << error.message() << std::endl;
  if (!DisplayAvailable()) return;
  // Returns when the user closes it; fails quietly when no window can be opened after all.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Talmora Launcher", error.message().c_str(),
                           nullptr);
}

}  // namespace talmora::bootstrap
