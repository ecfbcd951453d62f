// Survives X errors about windows that are already gone. SDL wakes its event wait by sending a
// message to the window on a second connection; when another thread does that just as the window
// is destroyed, the server answers BadWindow, and Xlib's default handler ends the process with
// status 1. Apart from window.cpp because the X11 headers define names that clash with ours.
#pragma once

namespace talmora::window {

// After SDL_Init: BadWindow is ignored; every other error goes to the handler that was there.
void IgnoreVanishedWindows();

}  // namespace talmora::window
