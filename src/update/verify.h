// Checking installed files against a manifest: exact size and SHA-256 of every file. Reads
// only; safe from several threads.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "update/state.h"

namespace talmora::update {

// True when `path` is a regular file of exactly `size` bytes whose SHA-256, in lowercase hex,
// equals `digest` as written. Any failure gives false.
bool fileMatches(const std::string& path, int64_t size, const std::string& digest);
// The same for a file already open as `fd` (named `path` in errors), read from its position on.
bool OpenFileMatches(int fd, const std::string& path, int64_t size, const std::string& digest);

// Every file of `build`'s manifest in `releases_dir`/`build.Directory`, read once, on all cores.
// The error wraps kInstalledFilesNeedRepair and names a failing file.
Status verify(const std::string& releases_dir, const InstalledState& build);

}  // namespace talmora::update
