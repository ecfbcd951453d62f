// winhttp.dll, found by name in the system directory when the first HTTP client is made. It is
// not one of the loader's known DLLs, so binding it at load time would let a winhttp.dll planted
// beside the program or in the working directory be loaded in its place; looking it up only in
// System32 leaves no other place it can come from.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "base/error.h"

namespace talmora::net {

// The functions the client uses, with WinHTTP's own signatures.
struct WinHttpLibrary {
  decltype(&::WinHttpOpen) open;
  decltype(&::WinHttpConnect) connect;
  decltype(&::WinHttpOpenRequest) open_request;
  decltype(&::WinHttpSetOption) set_option;
  decltype(&::WinHttpSetTimeouts) set_timeouts;
  decltype(&::WinHttpSetStatusCallback) set_status_callback;
  decltype(&::WinHttpSendRequest) send_request;
  decltype(&::WinHttpReceiveResponse) receive_response;
  decltype(&::WinHttpQueryHeaders) query_headers;
  decltype(&::WinHttpQueryDataAvailable) query_data_available;
  decltype(&::WinHttpReadData) read_data;
  decltype(&::WinHttpCloseHandle) close_handle;
};

// Loads winhttp.dll once, from any thread; later calls return the same table.
// Fails with "HTTP client unavailable: " and the loader's reason.
Result<const WinHttpLibrary*> LoadWinHttp();

}  // namespace talmora::net
