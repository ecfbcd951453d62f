// Replacing a file that only shows a passing moment (what a window shows, for the programs that
// watch it): readers in any process see the whole old or the whole new content, never a mix, as
// with AtomicWrite, but nothing is flushed to the disk. A flush per write would cost more than
// the write, and such a file is written again a moment later; after a crash either content, or
// a ".write-*" temporary file beside the target, may be left. A link at the target's name is
// replaced, never followed. Errors are the system's, naming the operation and the path.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_mode.h"

namespace talmora::platform {

// Writes `data` to a fresh ".write-<random>" file beside `target` (the directory must exist) and
// renames it onto the target; on failure the temporary file is removed.
Status AtomicWriteUnflushed(const std::string& target, std::string_view data, Permissions mode);

}  // namespace talmora::platform
