#include <stdlib.h>
#include <windows.h>

#include <utility>

#include "platform/environment.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

// From the process's block in UTF-16, so a value outside the ANSI code page arrives whole.
std::optional<std::string> EnvironmentVariable(const std::string& name) {
  auto wide_name = win32::Wide(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return win32::Narrow(value);
    }
    value.resize(length);  // the size it needs, its terminator counted
  }
}

// Through the C runtime, in UTF-16: _wputenv_s changes both its copies, which getenv reads, and
// the process's own block, which the system's calls read; a narrow value would pass through the
// ANSI code page.
ScopedEnvironmentDefault::ScopedEnvironmentDefault(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (EnvironmentVariable(name_)) return;
  auto wide_name = win32::Wide(name_);
  auto wide_value = win32::Wide(value);
  if (wide_name && wide_value) set_ = ::_wputenv_s(wide_name->c_str(), wide_value->c_str()) == 0;
}

ScopedEnvironmentDefault::~ScopedEnvironmentDefault() {
  // An empty value removes the variable.
  if (auto wide_name = win32::Wide(name_); set_ && wide_name) ::_wputenv_s(wide_name->c_str(), L"");
}

}  // namespace talmora::platform
