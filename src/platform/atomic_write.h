// Crash-safe file replacement. Readers in any process see either the whole old content or the
// whole new content of a target, never a mix; a failed write leaves the target as it was, and
// after a crash at most a ".write-*" temporary file remains beside it. A link at the target's name
// is replaced, never followed. Errors are the system's, naming the operation and the path. Safe
// from several threads; two writers of one target leave one whole content, the last renamed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_mode.h"

namespace talmora::platform {

// Writes `data` to a fresh ".write-<random>" file beside `target`, makes it durable, then puts it
// in the target's place. The directory must exist. On failure the temporary file is removed.
Status AtomicWrite(const std::string& target, std::string_view data, Permissions mode);

// Renames `source` onto `target`, replacing it, and makes the rename durable before returning.
Status Replace(const std::string& source, const std::string& target);

}  // namespace talmora::platform
