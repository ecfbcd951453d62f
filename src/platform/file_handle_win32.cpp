/*
 * Closes a HANDLE, reporting a failure or dropping it; both ways empty native_ before the system
 * call, so closing again does nothing.
 */
#include <windows.h>

#include "platform/file_handle.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Status FileHandle::Close(const std::string& path) {
  const NativeFile native = std::exchange(native_, kNoNativeFile);
  if (native != kNoNativeFile && !::CloseHandle(native))
    return Fail(win32::LastError("close " + path));
  return {};
}

void FileHandle::Reset() {
  const NativeFile native = std::exchange(native_, kNoNativeFile);
  if (native != kNoNativeFile) ::CloseHandle(native);
}

}  // namespace talmora::platform
