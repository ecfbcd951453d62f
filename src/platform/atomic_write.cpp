#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "platform/files.h"
#include "platform/staged_file.h"

namespace talmora::platform {

Status AtomicWrite(const std::string& target, std::string_view data, mode_t mode) {
  // A staged file removes itself on every way out unless Commit put it in the target's place.
  auto staged = StagedFile::Create(talmora::path::Dir(target), mode);
  if (!staged) return Fail(staged.error());
  if (auto written = staged->Write(data); !written) return written;
  return staged->Commit(target);
}

Status Replace(const std::string& source, const std::string& target) {
  if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    return Fail(Error::System(EINVAL, "rename " + source + " " + target));
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return Fail(Error::System(errno, "rename " + source + " " + target));
  }
  // The rename lives in the directory; it is durable only once the directory is flushed.
  std::string directory = talmora::path::Dir(target);
  auto handle = OpenFile(directory, O_RDONLY | O_DIRECTORY);
  if (!handle) return Fail(handle.error());
  if (::fsync(handle->get()) != 0) return Fail(Error::System(errno, "sync " + directory));
  return {};
}

}  // namespace talmora::platform
