/*
 * Draws a random number for a temporary name in the target's own folder, writes the content there
 * and renames it over the target. The rename comes last, so a failure in an earlier step leaves
 * the target as it was.
 */
#include "platform/atomic_write_unflushed.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/path.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace talmora::platform {

Status AtomicWriteUnflushed(const std::string& target, std::string_view data, Permissions mode) {
  const std::string directory = talmora::path::Dir(target);
  for (;;) {
    // The name straight from the kernel: the first draw from a user-space generator would set
    // that generator up, which costs more than the whole write.
    uint64_t number = 0;
    // A signal or a name already taken starts the loop again with a new number; other failures end
    // it.
    if (::getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
      if (errno == EINTR) continue;
      return Fail(Error::System(errno, "random name in " + directory));
    }
    const std::string name = talmora::path::Join(directory, ".write-" + std::to_string(number));
    auto file = OpenFile(name, Open::kWrite | Open::kNew, 0600);
    if (!file) {
      if (file.error().system_code() == EEXIST) continue;
      return Fail(file.error());
    }
    // The file starts out open to its owner alone and gets the asked mode before any content.
    Status written = SetMode(file->get(), mode, name);
    if (written) written = WriteAll(file->get(), data, name);
    if (written) written = file->Close(name);
    if (written && ::rename(name.c_str(), target.c_str()) != 0) {
      // Kept first, since building the message may change errno.
      const int error = errno;
      written = Fail(Error::System(error, "rename " + name + " " + target));
    }
    if (!written) ::unlink(name.c_str());
    return written;
  }
}

}  // namespace talmora::platform
