// The launcher's own release, for the self-update check of a launcher that the supervisor
// started: the launcher build the signed repository offers for this platform, staged in a
// launcher installation (the supervisor's state directory) when the caller wants it. The same
// steps as the engine's "install" for the launcher product, silent, under that installation's
// lock: the whole archive into "downloads", unpacked into a new "build-..." directory under
// "releases", and recorded as the current entry of "installed.json", the former current one
// becoming the previous one.
//
// Errors: "another launcher operation or launched game is running", the release check's, the
// download's, the unpacker's and the file system's. Whatever fails, the staged builds and the
// installed state stay as they were.
#pragma once

#include <functional>
#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "release/manifest.h"

namespace talmora::update {

// Whether to stage `offered`, a signed launcher manifest valid for this platform.
using LauncherWanted = std::function<bool(const release::Manifest& offered)>;

// The build staged in `config.InstallDir`: the one offered, fetched unless it already is the
// current staged build and intact. None when `wanted` passes over it; then nothing but the
// signed metadata is fetched and nothing is staged.
Result<std::optional<release::Manifest>> StageLauncher(const Context& context,
                                                       const config::Config& config,
                                                       const LauncherWanted& wanted);

}  // namespace talmora::update
