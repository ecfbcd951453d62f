// The launcher build shipped beside `bootstrap` in "app": usable only when "app/bundle.json" is
// byte for byte the manifest this supervisor was built with and every file verifies. Reads
// only; safe from any thread.
#pragma once

#include <string>

#include "base/error.h"
#include "selfupdate/launcher_candidates.h"

namespace talmora::selfupdate {

// Errors: reading "app/bundle.json" (the system's), "bundled launcher manifest differs from
// installer" when its SHA-256 is not `expected_digest`, the manifest decoder's, and
// VerifyLauncher's.
Result<LauncherCandidate> Bundle(const std::string& home, const std::string& expected_digest);

}  // namespace talmora::selfupdate
