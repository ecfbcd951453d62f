// What the program's standard output is connected to, for output that redraws a line in place.
#pragma once

#include <optional>

namespace talmora::platform {

// The Windows programs are of the GUI subsystem: started from a console (cmd, PowerShell) they
// get none of their own, so the standard streams that were not handed to them write to that
// console from here on. Nothing to do on POSIX, and nothing when the program was started from the
// desktop.
void UseParentConsole();

// True when standard output is a terminal (not a file, a pipe or nothing).
bool StandardOutputIsTerminal();
// Asks the terminal standard output writes to to act on the cursor and erase sequences ("\033[K"
// and the like): true when it does. A Windows console does only once asked (and may refuse, as
// consoles before Windows 10 do); a POSIX terminal has nothing to ask.
bool StandardOutputTakesSequences();
// The width of the terminal standard output writes to, if it is one that says.
std::optional<int> StandardOutputColumns();

}  // namespace talmora::platform
