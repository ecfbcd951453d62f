/*
 * Replaces one file by another through rename, then flushes the target's directory so that the new
 * name survives a crash.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/path.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace talmora::platform {

Status Replace(const std::string& source, const std::string& target) {
  // c_str() would end at an embedded NUL and rename would act on a shorter path, so such names are
  // refused first.
  if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "rename " + source + " " + target));
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + source + " " + target));
  }
  // The rename lives in the directory; it is durable only once the directory is flushed.
  std::string directory = talmora::path::Dir(target);
  // An error from here on comes after the rename has taken effect.
  auto handle = OpenFile(directory, Open::kRead | Open::kDirectory);
  if (!handle) return Fail(handle.error());
  if (::fsync(handle->native()) != 0) return Fail(Error::System(errno, "sync " + directory));
  return {};
}

}  // namespace talmora::platform
