#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/files.h"

namespace talmora::platform {

Result<FileHandle> OpenLockFile(const std::string& path) {
  return OpenFile(path, Open::kReadWrite | Open::kCreate, 0600);
}

Status Lock(const FileHandle& file) {
  // Open-file-description locks, unlike classic POSIX record locks, conflict between two handles
  // of one process and are not dropped when some other handle of the same file is closed.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (::fcntl(file.native(), F_OFD_SETLK, &range) != 0) return Fail(Error::System(errno, "lock"));
  return {};
}

}  // namespace talmora::platform
