// Packs files into a ZIP archive deterministically: the same files give the same bytes.
#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "packed_source.h"

namespace talmora::publish {

// `files` maps each path inside the archive to its source file. Entries go in path byte order,
// deflated when that saves at least 1/64 of their size and stored otherwise, with a fixed time
// stamp and owner-only modes (0700 for `entry`, else 0600). Gives, for every path, the length
// and SHA-256 of exactly the bytes the archive took from its file: each file is read once for
// the archive and its digest both. A file that is not the one listed in `files` or that changes
// while packed fails with "source file changed while packing: PATH" (PATH quoted); a failure
// leaves nothing at `out`.
Result<std::map<std::string, PackedFile>> WriteZip(const std::string& out,
                                                   const std::map<std::string, SourceFile>& files,
                                                   const std::string& entry);

}  // namespace talmora::publish
