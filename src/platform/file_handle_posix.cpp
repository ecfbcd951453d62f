#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"

namespace talmora::platform {

Status FileHandle::Close(const std::string& path) {
  const NativeFile native = std::exchange(native_, kNoNativeFile);
  // The descriptor is gone after close(2) whatever it returns, even EINTR: never close twice.
  if (native >= 0 && ::close(native) != 0) return Fail(Error::System(errno, "close " + path));
  return {};
}

void FileHandle::Reset() {
  const NativeFile native = std::exchange(native_, kNoNativeFile);
  if (native >= 0) ::close(native);
}

}  // namespace talmora::platform
