/*
 * Judges by the environment whether a desktop is there, and shows an error box through SDL2,
 * loaded for that one call; a missing library or symbol gives false.
 */
#include "platform/message_box.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

namespace talmora::platform {

const Error kNoDisplay("no display to open the launcher window on");

namespace {

// SDL2's stable ABI: SDL_ShowSimpleMessageBox(flags, title, message, window).
using ShowSimpleMessageBox = int (*)(uint32_t, const char*, const char*, void*);
constexpr uint32_t kSdlMessageBoxError = 0x10;

}  // namespace

bool DesktopAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    // A variable that is set but empty counts as unset.
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool ShowErrorBox(const std::string& title, const std::string& text) {
  void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (sdl == nullptr) return false;
  auto show = reinterpret_cast<ShowSimpleMessageBox>(::dlsym(sdl, "SDL_ShowSimpleMessageBox"));
  // SDL reports success as 0. The call returns only after the box closes, so the library can be
  // unloaded next.
  const bool shown =
      show != nullptr && show(kSdlMessageBoxError, title.c_str(), text.c_str(), nullptr) == 0;
  ::dlclose(sdl);
  return shown;
}

}  // namespace talmora::platform
