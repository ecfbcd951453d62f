/*
 * Fills a table of WinHTTP function pointers on the first request and hands out its address from
 * then on. A failed load or lookup leaves its reason in the error text kept beside the table. That
 * text decides the answer to each call, so a failure is remembered and not tried again.
 */
#include "net/winhttp_library.h"

#include <string>

#include "platform/shared_library.h"

namespace talmora::net {
namespace {

struct LoadedWinHttp {
  WinHttpLibrary library{};
  std::string error;
};

template <typename Function>
bool FindFunction(void* module, const char* name, Function& target, std::string& error) {
  // The template takes the pointer type from the table's slot, so the symbol is cast to the
  // signature declared there.
  target = reinterpret_cast<Function>(platform::FindSymbol(module, name));
  if (target == nullptr) error = std::string("winhttp.dll has no ") + name;
  return target != nullptr;
}

LoadedWinHttp LoadFromSystem() {
  LoadedWinHttp loaded;
  // The platform loads it from the system folder only.
  auto library = platform::LoadSharedLibrary("winhttp.dll");
  if (!library) {
    loaded.error = library.error().message();
    return loaded;
  }
  void* module = *library;
  WinHttpLibrary& l = loaded.library;
  // The chain below stops at the first function not found, so the error names that one and the
  // later slots stay null.
  std::string& e = loaded.error;
  // Never unloaded: the table lives as long as the process.
  FindFunction(module, "WinHttpOpen", l.open, e) &&
      FindFunction(module, "WinHttpConnect", l.connect, e) &&
      FindFunction(module, "WinHttpOpenRequest", l.open_request, e) &&
      FindFunction(module, "WinHttpSetOption", l.set_option, e) &&
      FindFunction(module, "WinHttpSetTimeouts", l.set_timeouts, e) &&
      FindFunction(module, "WinHttpSetStatusCallback", l.set_status_callback, e) &&
      FindFunction(module, "WinHttpSendRequest", l.send_request, e) &&
      FindFunction(module, "WinHttpReceiveResponse", l.receive_response, e) &&
      FindFunction(module, "WinHttpQueryHeaders", l.query_headers, e) &&
      FindFunction(module, "WinHttpQueryDataAvailable", l.query_data_available, e) &&
      FindFunction(module, "WinHttpReadData", l.read_data, e) &&
      FindFunction(module, "WinHttpCloseHandle", l.close_handle, e);
  return loaded;
}

}  // namespace

Result<const WinHttpLibrary*> LoadWinHttp() {
  static const LoadedWinHttp loaded = LoadFromSystem();
  if (!loaded.error.empty()) return Fail("HTTP client unavailable: " + loaded.error);
  return &loaded.library;
}

}  // namespace talmora::net
