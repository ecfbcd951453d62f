// What the signed repository offers one run of the engine. The TUF client (anchored at the
// newer of the provisioned and the cached root) refreshes the metadata in InstallDir/metadata,
// then the product's manifest target is fetched, limited to 4 MiB, validated and checked for
// platform, environment (game) or launcher identity, and passed to Accept; last, the archive's
// signed length and SHA-256 are checked against their limits. Errors are returned as the
// messages of the release check say; nothing outside "metadata" and "downloads" changes.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"
#include "release/manifest.h"
#include "update/engine.h"
#include "update/product.h"

namespace talmora::update {

struct SignedRelease {
  release::Manifest manifest;
  std::string archive_digest;  // 64 lowercase hex digits
  int64_t archive_length = 0;
};

// The URL of a target file under the targets base: base/dir/<digest>.name, each segment
// percent-encoded (only the space needs it).
std::string targetURL(const std::string& base, const std::string& archive,
                      const std::string& digest);

// For the engine's product and, for the game, its environment.
Result<SignedRelease> ResolveSignedRelease(const Engine& engine, const Context& context,
                                           net::HttpClient& client);

}  // namespace talmora::update
