// The SHA-256 of the "app/bundle.json" shipped with this bootstrap, fixed when it is built
// (generated into bundle_digest.cpp by talmora-bundle).
#pragma once

namespace talmora::bootstrap {

extern const char kExpectedBundleDigest[];

}  // namespace talmora::bootstrap
