#include "update/launcher_verification.h"

#include "base/path.h"
#include "platform/files.h"
#include "transfer/file_match.h"

namespace talmora::update {

Result<platform::FileHandle> OpenVerifiedLauncher(const std::string& root,
                                                  const std::string& directory,
                                                  const release::Manifest& manifest) {
  if (auto valid = manifest.ValidateLauncher(); !valid) return Fail(valid.error());
  // Every file is opened below `root` without following a link on the way: a planted link
  // could otherwise swap in any files that happen to match, from anywhere.
  platform::FileHandle entry;
  for (const auto& [name, file] : manifest.Files) {
    const std::string path = path::Join(directory, name);
    auto opened = platform::OpenBeneath(
        root, path,
        platform::Open::kRead | platform::Open::kNoWait | platform::Open::kNoOtherWriters);
    if (!opened || !transfer::OpenFileMatches(opened->get(), path, file.Size, file.SHA256)) {
      return Fail("launcher file verification failed: " + name);
    }
    if (name == manifest.Entry) entry = std::move(*opened);
  }
  return entry;
}

Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest) {
  auto verified = OpenVerifiedLauncher(path::Dir(directory), directory, manifest);
  if (!verified) return Fail(verified.error());
  return {};
}

}  // namespace talmora::update
