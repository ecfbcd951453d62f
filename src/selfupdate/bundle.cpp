#include "selfupdate/bundle.h"

#include "base/path.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "release/manifest.h"
#include "selfupdate/home_layout.h"
#include "update/launcher_verification.h"

namespace talmora::selfupdate {

Result<LauncherCandidate> Bundle(const std::string& home, const std::string& expected_digest) {
  const Error differs("bundled launcher manifest differs from installer");
  // A file larger than any manifest cannot be the one shipped, and is not read whole.
  auto bytes =
      platform::ReadRegularFile(BundleManifestPath(home), release::kMaxManifestSize, differs);
  if (!bytes) return Fail(bytes.error());
  // Over the raw bytes: any change, even in white space, unbinds the file from this program.
  if (Sha256Hex(*bytes) != expected_digest) return Fail(differs);
  auto manifest = release::DecodeManifest(*bytes);
  if (!manifest) return Fail(manifest.error());
  LauncherCandidate candidate{ShippedBuildDir(home), std::move(*manifest)};
  if (auto verified = update::VerifyLauncher(candidate.Directory, candidate.Manifest); !verified) {
    return Fail(verified.error());
  }
  return candidate;
}

}  // namespace talmora::selfupdate
