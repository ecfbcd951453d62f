#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/desktop_opener.h"
#include "platform/win32_edge.h"

namespace talmora::platform {
namespace {

using CoInitializeExFunction = HRESULT(WINAPI*)(void*, DWORD);
using CoUninitializeFunction = void(WINAPI*)();
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*,
                                                const wchar_t*, const wchar_t*, int);

// ole32 and shell32 from the system folder only, looked up when something is opened: most runs
// never open anything and need not load the shell.
HMODULE SystemLibrary(const wchar_t* name) {
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
Function Lookup(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

// COM for this thread while the shell runs the verb: the shell's handlers (a browser's
// registration, a viewer's) may be COM objects, and ShellExecuteW says it needs it. A thread
// that already has COM in another model keeps it; the verb then runs in that one.
class ComForThisThread {
 public:
  ComForThisThread() {
    static HMODULE ole32 = SystemLibrary(L"ole32.dll");
    auto initialize = Lookup<CoInitializeExFunction>(ole32, "CoInitializeEx");
    uninitialize_ = Lookup<CoUninitializeFunction>(ole32, "CoUninitialize");
    if (initialize == nullptr || uninitialize_ == nullptr) {
      result_ = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
      return;
    }
    result_ = initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  }
  ~ComForThisThread() {
    if (SUCCEEDED(result_)) uninitialize_();
  }
  ComForThisThread(const ComForThisThread&) = delete;
  ComForThisThread& operator=(const ComForThisThread&) = delete;

  // Any negative result, another model on this thread included, leaves COM unusable here.
  bool usable() const { return SUCCEEDED(result_); }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_ = E_FAIL;
  CoUninitializeFunction uninitialize_ = nullptr;
};

}  // namespace

const Error kBrowserHandlerNotInitialized("browser handler not initialized");

Status OpenOnDesktop(const std::string& target) {
  static HMODULE shell32 = SystemLibrary(L"shell32.dll");
  auto execute = Lookup<ShellExecuteFunction>(shell32, "ShellExecuteW");
  if (execute == nullptr) return Fail(win32::LastError("load ShellExecuteW"));
  // A file path as the shell reads one; an address unchanged.
  const bool address = target.starts_with("https://") || target.starts_with("http://");
  auto wide = address ? win32::Wide(target) : win32::NativePath(target);
  if (!wide) return Fail("not a target ShellExecuteW can take");
  ComForThisThread com;
  if (!com.usable()) {
    char text[64];
    std::snprintf(text, sizeof(text), "initialize browser handler: HRESULT %#x",
                  static_cast<unsigned>(com.result()));
    return Fail(Error::Wrap(text, kBrowserHandlerNotInitialized));
  }
  const auto result = reinterpret_cast<INT_PTR>(
      execute(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return Fail("ShellExecuteW failed with code " + std::to_string(result));
  return {};
}

}  // namespace talmora::platform
