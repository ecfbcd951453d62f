// What the signed repository offers one run of the engine. The TUF client (anchored at the
// newer of the provisioned and the cached root) refreshes the metadata in InstallDir/metadata,
// then the product's manifest target is fetched, limited to 4 MiB, validated and checked for
// platform, environment (game) or launcher identity; last, the archive's signed length and
// SHA-256 are checked against their limits. Errors are returned as the messages of the release
// check say; nothing outside "metadata" and "downloads" changes. One task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "net/http_client.h"
#include "net/tuf_fetcher.h"
#include "release/environment.h"
#include "release/manifest.h"
#include "tuf/updater.h"
#include "update/engine.h"
#include "update/product.h"

namespace talmora::update {

struct SignedRelease {
  release::Manifest manifest;
  std::string archive_digest;  // 64 lowercase hex digits
  int64_t archive_length = 0;
  // The archive's signed chunk index; an empty digest for a release without one.
  std::string index_digest;
  int64_t index_length = 0;
};

// The URL of a target file under the targets base: base/dir/<digest>.name, each segment
// percent-encoded (only the space needs it).
std::string targetURL(const std::string& base, const std::string& archive,
                      const std::string& digest);

// The repository of one operation, its metadata brought up to date: first the manifest, then
// its archive, so that a caller may pass over a manifest before its archive is looked at.
class SignedRepository {
 public:
  // The TUF client over `client`, refreshed. Errors: its set-up's, and "release verification: "
  // wrapping the refresh's.
  static Result<SignedRepository> Refresh(const config::Config& config, const Context& context,
                                          net::HttpClient& client);

  // The product's manifest: the game's of `environment`, or the launcher's.
  Result<release::Manifest> FetchManifest(Product product, release::Environment environment);
  // `manifest` with its archive's signed length and SHA-256.
  Result<SignedRelease> ReleaseOf(release::Manifest manifest, Product product);

 private:
  SignedRepository(std::unique_ptr<net::TufFetcher> fetcher, tuf::Updater updater)
      : fetcher_(std::move(fetcher)), updater_(std::move(updater)) {}

  std::unique_ptr<net::TufFetcher> fetcher_;  // where the updater holds it
  tuf::Updater updater_;
};

// All three steps for the engine's product and, for the game, its environment.
Result<SignedRelease> ResolveSignedRelease(const Engine& engine, const Context& context,
                                           net::HttpClient& client);

}  // namespace talmora::update
