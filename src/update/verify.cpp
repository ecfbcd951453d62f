#include "update/verify.h"

#include <fcntl.h>

#include <vector>

#include "base/parallel.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "update/engine.h"

namespace talmora::update {

bool fileMatches(const std::string& path, int64_t size, const std::string& digest) {
  // Non-blocking, or a FIFO planted under a listed name would stall the open forever.
  auto file = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  return file && OpenFileMatches(file->get(), path, size, digest);
}

bool OpenFileMatches(int fd, const std::string& path, int64_t size, const std::string& digest) {
  auto info = platform::Stat(fd, path);
  if (!info || !info->regular || info->size != size) return false;
  platform::AdviseSequential(fd);
  Sha256 hash;
  int64_t total = 0;
  auto read = platform::ReadChunks(fd, path, [&](std::string_view chunk) -> Status {
    total += static_cast<int64_t>(chunk.size());
    if (total > size) return Fail("grew while read");  // stop: it cannot match any more
    hash.Update(chunk);
    return {};
  });
  return read && total == size && hash.FinishHex() == digest;
}

Status verify(const std::string& releases_dir, const InstalledState& build) {
  const std::string directory = path::Join(releases_dir, build.Directory);
  std::vector<const std::pair<const std::string, release::File>*> files;
  files.reserve(build.Manifest.Files.size());
  for (const auto& entry : build.Manifest.Files) files.push_back(&entry);
  return ForEachOnAllCores(files.size(), [&](size_t index) -> Status {
    const auto& [name, file] = *files[index];
    if (fileMatches(path::Join(directory, name), file.Size, file.SHA256)) return {};
    return Fail(
        Error::Wrap(kInstalledFilesNeedRepair.message() + ": " + name, kInstalledFilesNeedRepair));
  });
}

}  // namespace talmora::update
