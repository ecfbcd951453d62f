// Survives X errors about windows that are already gone. SDL wakes its event wait by sending a
// message to the window on a second connection; when the window is destroyed before the server
// gets to that message, the server answers BadWindow on that connection, which SDL reads as it
// quits, and Xlib's default handler would end the process with status 1. Apart from window.cpp
// because the X11 headers define names that clash with ours.
#pragma once

namespace talmora::window {

// Before SDL_Init: BadWindow is ignored; every other error goes to the handler that was there.
void IgnoreVanishedWindows();

}  // namespace talmora::window
