// What the program's standard output is connected to, for output that redraws a line in place.
#pragma once

#include <optional>

namespace talmora::platform {

// True when standard output is a terminal (not a file, a pipe or nothing).
bool StandardOutputIsTerminal();
// The width of the terminal standard output writes to, if it is one that says.
std::optional<int> StandardOutputColumns();

}  // namespace talmora::platform
