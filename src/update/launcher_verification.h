// The check that a launcher build on disk is exactly what its manifest says, before the
// supervisor starts it or takes it as the shipped build. Reads only; safe from several threads.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/file_handle.h"
#include "release/manifest.h"

namespace talmora::update {

// Every file of `manifest` in `directory` is a regular file (never a link) of the listed size and
// SHA-256, hashed as a stream. Errors: ValidateLauncher's, and "launcher file verification
// failed: PATH" for the first file that does not match. Files the manifest does not list do
// not matter. The directory itself must not be a link.
Status VerifyLauncher(const std::string& directory, const release::Manifest& manifest);

// VerifyLauncher for a build that is about to start: no component from `root` (a directory
// above `directory`) down to each file may be a link, and the entry stays open as it was
// hashed, so that exactly the verified file is started through the descriptor, whatever is
// renamed over its name in between. Errors as VerifyLauncher's.
Result<platform::FileHandle> OpenVerifiedLauncher(const std::string& root,
                                                  const std::string& directory,
                                                  const release::Manifest& manifest);

}  // namespace talmora::update
