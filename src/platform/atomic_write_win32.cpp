#include <windows.h>

#include <cerrno>

#include "platform/atomic_write.h"
#include "platform/win32_edge.h"

namespace talmora::platform {

Status Replace(const std::string& source, const std::string& target) {
  auto from = win32::LongPath(source);
  auto to = win32::LongPath(target);
  if (!from || !to) return Fail(Error::System(EINVAL, "rename " + source + " " + target));
  // Returns only once the move is on the disk: no folder flush afterwards, as Linux needs.
  if (!::MoveFileExW(from->c_str(), to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(win32::LastError("rename " + source + " " + target));
  }
  return {};
}

}  // namespace talmora::platform
