// Unpacking a release archive into a new build directory, exactly as the signed manifest says:
// only its files, each once, regular, of the signed size, hashed while written.
//
// Errors: "too many ZIP entries", "ZIP is missing signed files", "installed file verification
// failed: PATH", the archive's own and file-system errors, the context's cancellation. On any
// failure the target holds an unfinished tree that the caller removes; nothing is ever written
// outside it or through a link. Unpacks on all cores; one call per target at a time.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/manifest.h"

namespace talmora::update {

inline constexpr int64_t kMaxZipEntries = 10000;

// `target` must exist and be empty. On success every file is durable.
Status extract(const Context& context, const std::string& archive, const std::string& target,
               const release::Manifest& manifest);

}  // namespace talmora::update
