// A modal error message box on the user's desktop, for a program without a window of its own.
// SDL is loaded only when a box is shown, so a program that never shows one never pays for
// loading the desktop libraries. Blocks until the user closes the box.
#pragma once

#include <string>

namespace talmora::platform {

// Whether a desktop session is there to show a box on ($DISPLAY or $WAYLAND_DISPLAY).
bool DesktopAvailable();

// Shows `text` with an error icon and an OK button; false when no box could be shown.
bool ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace talmora::platform
