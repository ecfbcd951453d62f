// Checking an installed build against its manifest: exact size and SHA-256 of every file
// (transfer::fileMatches). Reads only; safe from several threads.
#pragma once

#include <string>

#include "base/error.h"
#include "update/state.h"

namespace talmora::update {

// Every file of `build`'s manifest in `releases_dir`/`build.Directory`, read once, on all cores.
// The error wraps kInstalledFilesNeedRepair and names a failing file.
Status verify(const std::string& releases_dir, const InstalledState& build);

}  // namespace talmora::update
