#include <windows.h>

#include <iterator>

#include "platform/install_dir.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Result<std::string> DefaultInstallDir() {
  // The variable, not the known-folder call: that is the rule, and a user or a test that points
  // LocalAppData elsewhere is followed. The system's lookup ignores the name's case.
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, std::size(buffer));
  if (length == 0 || length >= std::size(buffer)) return Fail("%LocalAppData% is not defined");
  std::string data = win32::Narrow({buffer, length});
  for (auto& c : data) {
    if (c == '/') c = '\\';
  }
  while (data.size() > 3 && data.ends_with('\\')) data.pop_back();
  return data + "\\Talmora\\Game";
}

}  // namespace talmora::platform
