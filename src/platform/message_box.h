// A modal error message box on the user's desktop, for a program without a window of its own.
// SDL is loaded only when a box is shown, so a program that never shows one never pays for
// loading the desktop libraries. Blocks until the user closes the box.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::platform {

// No window can be opened: no display, or the display refuses. The launcher's window fails with
// it, and the supervisor ends with it before it starts a launcher that could only fail the same
// way.
extern const Error kNoDisplay;
// What both programs add to it for the user.
inline constexpr std::string_view kHeadlessHint = "; use -action for a headless run";

// Whether a desktop session is there to show a window or a box on ($DISPLAY or
// $WAYLAND_DISPLAY).
bool DesktopAvailable();

// Shows `text` with an error icon and an OK button; false when no box could be shown.
bool ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace talmora::platform
