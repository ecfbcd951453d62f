#include <windows.h>

#include <iterator>

#include "platform/user_cache.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

std::optional<std::string> UserCacheDir() {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, std::size(buffer));
  if (length == 0 || length >= std::size(buffer)) return std::nullopt;
  return win32::Narrow({buffer, length}) + "\\Talmora\\Launcher\\Cache";
}

// The linker writes no build id into a Windows program; callers then key on nothing of it.
std::string ProgramBuildId() { return {}; }

}  // namespace talmora::platform
