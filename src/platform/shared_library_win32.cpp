#include <windows.h>

#include "platform/shared_library.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Result<void*> LoadSharedLibrary(const std::string& name) {
  auto wide = win32::Wide(name);
  if (!wide) return Fail(Error(name + " cannot be loaded"));
  // From the system folder only, never from beside the program or the working folder.
  HMODULE library = ::LoadLibraryExW(wide->c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return Fail(win32::LastError(name));
  return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace talmora::platform
