// Non-blocking exclusive locks on the first byte of a lock file. The lock belongs to the open
// file handle: a second handle of the same file is refused, in this process or another, and the
// lock ends when the handle is closed or the process dies, so no stale lock can remain. A link
// planted at the lock file's name is refused (kLinkRefused), never followed. Safe from any
// thread.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/file_handle.h"

namespace talmora::platform {

// Opens (creating if absent, 0600) a lock file for reading and writing. Its content stays empty.
Result<FileHandle> OpenLockFile(const std::string& path);

// Takes the lock on `file` without waiting; fails at once when another handle holds it.
Status Lock(const FileHandle& file);

}  // namespace talmora::platform
