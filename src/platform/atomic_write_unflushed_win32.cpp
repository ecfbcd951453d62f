/*
 * Writes the content under a random name in the target's own folder, then moves that file over the
 * target, drawing a new number while the name is taken. Each step runs only if the one before
 * succeeded, so the target is touched by the final move alone.
 */
#include <windows.h>

#include <cerrno>

#include "base/path.h"
#include "base/random.h"
#include "platform/atomic_write_unflushed.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Status AtomicWriteUnflushed(const std::string& target, std::string_view data, Permissions mode) {
  const std::string directory = talmora::path::Dir(target);
  for (;;) {
    auto number = RandomUint64();
    if (!number) return Fail(number.error());
    const std::string name = talmora::path::Join(directory, ".write-" + std::to_string(*number));
    auto file = OpenFile(name, Open::kWrite | Open::kNew, 0600);
    if (!file) {
      if (file.error().system_code() == EEXIST) continue;
      return Fail(file.error());
    }
    Status written = SetMode(file->get(), mode, name);
    if (written) written = WriteAll(file->get(), data, name);
    // Closed before the move, because Windows can refuse to move a file that is still open.
    if (written) written = file->Close(name);
    if (written) {
      auto from = win32::LongPath(name);
      auto to = win32::LongPath(target);
      // Without MOVEFILE_WRITE_THROUGH: the move need not reach the disk before the call returns.
      if (!from || !to) {
        written = Fail(Error::System(EINVAL, "rename " + name + " " + target));
      } else if (!::MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        written = Fail(win32::LastError("rename " + name + " " + target));
      }
    }
    if (!written) {
      // After a failed write the handle is still open, and an open handle can keep the file from
      // being removed.
      file->Reset();
      (void)RemoveFile(name);
    }
    return written;
  }
}

}  // namespace talmora::platform
