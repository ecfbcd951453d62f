/*
 * Compares a build's files on disk with its manifest in parallel, one job for each file, and turns
 * a mismatch into the repair error with the file's name in it.
 */
#include "update/verify.h"

#include <vector>

#include "base/parallel.h"
#include "base/path.h"
#include "transfer/file_match.h"
#include "update/engine.h"

namespace talmora::update {

Status verify(const std::string& releases_dir, const InstalledState& build) {
  const std::string directory = path::Join(releases_dir, build.Directory);
  // The parallel loop asks for entries by index, so their addresses are gathered first; `build`
  // must stay unchanged until it ends.
  std::vector<const std::pair<const std::string, release::File>*> files;
  files.reserve(build.Manifest.Files.size());
  for (const auto& entry : build.Manifest.Files) files.push_back(&entry);
  return ForEachOnAllCores(files.size(), [&](size_t index) -> Status {
    const auto& [name, file] = *files[index];
    if (transfer::fileMatches(path::Join(directory, name), file.Size, file.SHA256)) return {};
    return Fail(
        Error::Wrap(kInstalledFilesNeedRepair.message() + ": " + name, kInstalledFilesNeedRepair));
  });
}

}  // namespace talmora::update
