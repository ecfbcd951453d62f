#include <windows.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Result<FileHandle> OpenLockFile(const std::string& path) {
  return OpenFile(path, Open::kReadWrite | Open::kCreate, 0600);
}

Status Lock(const FileHandle& file) {
  // The first byte, exclusively, without waiting. Such a lock belongs to the handle: a second
  // handle of the same file is refused in this process too, and closing the handle drops it.
  OVERLAPPED at{};
  if (!::LockFileEx(file.native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
    return Fail(win32::LastError("lock"));
  }
  return {};
}

}  // namespace talmora::platform
