// What the program's standard output is connected to, for output that redraws a line in place.
#pragma once

#include <optional>

namespace talmora::platform {

// True when standard output is a terminal (not a file, a pipe or nothing).
bool StandardOutputIsTerminal();
// Asks the terminal standard output writes to to act on the cursor and erase sequences ("\033[K"
// and the like): true when it does. A Windows console does only once asked (and may refuse, as
// consoles before Windows 10 do); a POSIX terminal has nothing to ask.
bool StandardOutputTakesSequences();
// The width of the terminal standard output writes to, if it is one that says.
std::optional<int> StandardOutputColumns();

}  // namespace talmora::platform
