// Packs files into a ZIP archive deterministically: the same files give the same bytes.
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace talmora::publish {

// `files` maps each path inside the archive to its source file. Entries go in path byte order,
// deflated when that saves at least 1/64 of their size and stored otherwise, with a fixed time
// stamp and owner-only modes (0700 for `entry`, else 0600).
Status WriteZip(const std::string& out, const std::map<std::string, std::string>& files,
                const std::string& entry);

}  // namespace talmora::publish
