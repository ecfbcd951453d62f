// Hands an address or a file to the user's desktop, which opens it with the default browser or
// viewer. Blocks only for the hand-over; safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::platform {

// `target` is an absolute https address or an absolute file path.
// On Linux: xdg-open, started without a shell with the target as its one argument; once it has
// had a second and a half to fail, a lingering xdg-open (one running the browser in the
// foreground) counts as handed over and is reaped in the background. Errors: "xdg-open not
// found", "start xdg-open: ...", "wait for xdg-open: ..." and
// "xdg-open failed with status N".
// On Windows: ShellExecuteW with the "open" verb, on a thread that has COM initialised for it
// (apartment-threaded, as the shell's handlers expect). Errors: "load ShellExecuteW: ...",
// "not a target ShellExecuteW can take" (not UTF-8, or a NUL in it), "initialize browser
// handler: HRESULT 0x…" (CoInitializeEx's negative result, unsigned, lower-case hex; an error
// that is kBrowserHandlerNotInitialized) and "ShellExecuteW failed with code N" (N is its
// result, 32 or less).
Status OpenOnDesktop(const std::string& target);

// Recognisable through any wrapping: the thread could not be prepared for the desktop's
// handlers at all, a fact the user reads as it is.
extern const Error kBrowserHandlerNotInitialized;

}  // namespace talmora::platform
