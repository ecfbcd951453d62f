#include <windows.h>

#include "platform/message_box.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

const Error kNoDisplay("no display to open the launcher window on");

namespace {

// user32 from the system folder only, looked up when a box is needed.
HMODULE User32() {
  static HMODULE library = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return library;
}

using GetProcessWindowStationFunction = HWINSTA(WINAPI*)();
using GetUserObjectInformationFunction = BOOL(WINAPI*)(HANDLE, int, void*, DWORD, DWORD*);
using MessageBoxFunction = int(WINAPI*)(HWND, const wchar_t*, const wchar_t*, UINT);

}  // namespace

// A desktop the user sees: the process's window station is the interactive one (a service or a
// scheduled task without a session has none).
bool DesktopAvailable() {
  HMODULE user32 = User32();
  if (user32 == nullptr) return false;
  auto station = reinterpret_cast<GetProcessWindowStationFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetProcessWindowStation")));
  auto information = reinterpret_cast<GetUserObjectInformationFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetUserObjectInformationW")));
  if (station == nullptr || information == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!information(station(), UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool ShowErrorBox(const std::string& title, const std::string& text) {
  HMODULE user32 = User32();
  if (user32 == nullptr) return false;
  auto show = reinterpret_cast<MessageBoxFunction>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "MessageBoxW")));
  auto wide_title = win32::Wide(title);
  auto wide_text = win32::Wide(text);
  if (show == nullptr || !wide_title || !wide_text) return false;
  return show(nullptr, wide_text->c_str(), wide_title->c_str(), MB_OK | MB_ICONERROR) != 0;
}

}  // namespace talmora::platform
