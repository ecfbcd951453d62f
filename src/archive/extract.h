// Unpacking a whole release archive on disk into a new build directory, exactly as the signed
// manifest says: only its files, each once, regular, of the signed size, hashed while written.
// The archive is read by the same directory reader and entry stream as archives fetched by
// range, so one archive succeeds or fails alike either way, with the same error.
//
// Errors: the directory reader's (zip_directory.h) and the entry stream's (entry_stream.h),
// among them "too many ZIP entries", "unsafe ZIP directory", "ZIP differs from signed manifest:
// %q", "ZIP is missing signed files", "installed file verification failed: PATH"; file-system
// errors, the context's cancellation. On any failure the target holds an unfinished tree that
// the caller removes; nothing is ever written outside it or through a link. Unpacks on all
// cores; one call per target at a time.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/manifest.h"

namespace talmora::archive {

// `target` must exist and be empty. On success every file is durable.
Status extract(const Context& context, const std::string& archive, const std::string& target,
               const release::Manifest& manifest);

}  // namespace talmora::archive
