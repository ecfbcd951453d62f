// The launcher window: one resizable window titled "Talmora Launcher" showing the renderer's
// frames, the sixteen controls driven by the mouse and the keyboard, the settings and details
// panels they open (the window's own state, as its focus and scrolling), the details box, a
// 150 ms timer that follows the controller's state, and the close rules (a close while busy is
// ignored; a restart request closes the window once nothing runs). Returns when the window is
// gone. Runs on the calling thread, which owns the window. SDL2 on Linux, Win32 on Windows; what
// they share is launcher_window.h, which also says how a frame on screen can be checked against
// the renderer (TALMORA_VIEW_SNAPSHOT).
#pragma once

#include <functional>

#include "base/context.h"
#include "base/error.h"
#include "platform/message_box.h"
#include "ui/app.h"

namespace talmora::window {

// The error when no window can be opened (no display, or the window system refuses).
using platform::kNoDisplay;

// Returns also when `until` ends (a termination signal), whatever runs: the caller then ends
// the controller, which cancels its operation. On Windows the end of the session (logoff,
// shutdown) is the same: the window cancels `until` as a signal would, and ends the controller
// itself (App::End) before it returns, since the system may end the process as soon as the
// window has answered.
// `after_first_frame`, when given, runs once the first frame is on screen (after the app's
// OnReady): the work the first frame does not show.
Status Run(ui::App& app, const Context& until = Context::Background(),
           const std::function<void()>& after_first_frame = {});

}  // namespace talmora::window
