// Where the system looks for a library the program loads. A library planted beside the program
// or in the folder it was started from must never be loaded in place of a system one.
#pragma once

namespace talmora::platform {

// First thing in main: from then on libraries come from the system folder only (Windows:
// SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32). Linux searches only the system's
// configured folders anyway, never the program's or the working folder, so nothing changes there.
void RestrictLibrarySearch();

}  // namespace talmora::platform
