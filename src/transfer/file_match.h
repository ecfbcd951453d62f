// Whether a file on disk is exactly a signed file: its size and SHA-256. What every download, copy
// and installed build is checked by. Reads only; safe from several threads.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "platform/file_handle.h"

namespace talmora::transfer {

// True when `path` is a regular file of exactly `size` bytes whose SHA-256, in lowercase hex,
// equals `digest` as written. Any failure gives false. Links are not followed, and a FIFO there
// never blocks the open.
bool fileMatches(const std::string& path, int64_t size, const std::string& digest);
// The same, giving false at once when `context` ends while the file is read.
bool fileMatches(const Context& context, const std::string& path, int64_t size,
                 const std::string& digest);
// The same for a file already open as `fd` (named `path` in errors), read from its position on.
bool OpenFileMatches(platform::FileRef fd, const std::string& path, int64_t size,
                     const std::string& digest, const Context& context = Context::Background());

}  // namespace talmora::transfer
