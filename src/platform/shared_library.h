// A library loaded while the program runs, for a dependency the program can start without and
// reports as missing only when it is needed. Safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace talmora::platform {

// Loads `name` (a file name the system's loader searches for) for the rest of the process: a
// library's global state may live as long as the program, so it is never unloaded. The error
// is the loader's own text.
Result<void*> LoadSharedLibrary(const std::string& name);
// The address of `symbol` in a loaded library, or null.
void* FindSymbol(void* library, const char* symbol);

}  // namespace talmora::platform
