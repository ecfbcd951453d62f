#include <windows.h>

#include "platform/library_search.h"

namespace talmora::platform {

void RestrictLibrarySearch() {
  // Also drops the working folder and the PATH from every later load; a program that could not
  // restrict the search runs on (the call exists on every supported Windows), its loads then
  // still name the system folder themselves.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
}

}  // namespace talmora::platform
