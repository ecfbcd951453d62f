// The signed release of one run: the verified metadata, the product's manifest with its checks,
// and the archive's signed length and digest.
#include "update/signed_release.h"
#include "update/install_layout.h"

#include "base/hex.h"
#include "base/path.h"
#include "base/quote.h"
#include "net/tuf_fetcher.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/environment.h"
#include "release/repository_layout.h"
#include "tuf/updater.h"

namespace talmora::update {
namespace {

// 4 GiB; an archive of exactly this length is still accepted.
constexpr int64_t kMaxArchiveLength = 4'294'967'296;

// The signed description of `name`; a target the repository does not list is an error.
Result<tuf::TargetFile> SignedTarget(tuf::Updater& updater, const std::string& name) {
  auto info = updater.GetTargetInfo(name);
  // The result has two layers: an error means the lookup failed, while an empty value means the
  // repository lists no such target.
  if (!info) return Fail(info.error());
  if (!*info) return Fail("target " + Quote(name) + " is not in the signed repository");
  return std::move(**info);
}

}  // namespace

Result<SignedRepository> SignedRepository::Refresh(const config::Config& config,
                                                   const Context& context,
                                                   net::HttpClient& client) {
  // The updater refers to the fetcher, so it lives on the heap: moving the pointer into the
  // returned object leaves the fetcher's address unchanged.
  auto fetcher = std::make_unique<net::TufFetcher>(context, client);
  tuf::UpdaterConfig tuf_config;
  tuf_config.metadata_dir = MetadataDir(config.InstallDir);
  tuf_config.metadata_base_url = config.MetadataURL;
  tuf_config.targets_dir = DownloadsDir(config.InstallDir);
  tuf_config.targets_base_url = config.TargetsURL;
  auto updater = tuf::Updater::Create(tuf_config, *fetcher, config.Root);
  if (!updater) return Fail(updater.error());
  // The constructor is private and used only after this succeeds, so FetchManifest and ReleaseOf
  // work on refreshed metadata.
  if (auto refreshed = updater->Refresh(); !refreshed) {
    return Fail(Wrap("release verification: ", refreshed.error()));
  }
  return SignedRepository(std::move(fetcher), std::move(*updater));
}

Result<release::Manifest> SignedRepository::FetchManifest(Product product,
                                                          release::Environment environment) {
  // The game has a product directory for each environment, the launcher a single one for all.
  const std::string product_directory = product == Product::kGame
                                            ? release::GameProduct(environment)
                                            : std::string(release::kLauncherProduct);
  const std::string manifest_target =
      release::ManifestTarget(product_directory, platform::kHostPlatform);
  auto manifest_info = SignedTarget(updater_, manifest_target);
  if (!manifest_info) return Fail(manifest_info.error());
  // The signed length is compared before the download, so an oversized manifest is neither fetched
  // nor read into memory.
  if (manifest_info->length > release::kMaxManifestSize) return Fail("manifest exceeds limit");
  auto manifest_path = updater_.DownloadTarget(*manifest_info);
  if (!manifest_path) return Fail(manifest_path.error());
  auto manifest_text = platform::ReadFile(*manifest_path);
  if (!manifest_text) return Fail(manifest_text.error());
  auto manifest = release::DecodeManifest(*manifest_text);
  if (!manifest) return Fail(manifest.error());
  if (auto valid = manifest->Validate(); !valid) return Fail(valid.error());
  // The target's path was built from the platform already, but the manifest's content has to agree
  // with the path it was found under.
  if (manifest->Platform != platform::kHostPlatform) return Fail("release platform mismatch");
  if (product == Product::kGame) {
    // A text that does not parse as an environment counts as a mismatch. Launcher manifests skip
    // this comparison and go through ValidateLauncher instead.
    auto published_for = release::ParseEnvironment(manifest->Environment);
    if (!published_for || *published_for != environment) {
      return Fail("release environment mismatch");
    }
  } else if (auto launcher = manifest->ValidateLauncher(); !launcher) {
    return Fail(launcher.error());
  }
  return manifest;
}

Result<SignedRelease> SignedRepository::ReleaseOf(release::Manifest manifest, Product product) {
  auto archive_info = SignedTarget(updater_, manifest.Archive);
  if (!archive_info) return Fail(archive_info.error());
  std::string archive_digest;
  if (auto sha256 = archive_info->hashes.find("sha256"); sha256 != archive_info->hashes.end()) {
    // Decoding and encoding again gives the digest one spelling, so "AB12" and "ab12" end up as
    // the same text. Invalid hex leaves it empty, as a missing hash does, and the length test
    // below refuses both.
    auto bytes = HexDecode(sha256->second);
    if (bytes) archive_digest = HexEncode(*bytes);
  }
  if (archive_digest.size() != 64 || archive_info->length < 1 ||
      archive_info->length > kMaxArchiveLength) {
    return Fail("invalid signed archive size or SHA-256");
  }
  // A launcher archive must meet its own size limit in addition to the general one.
  if (product == Product::kLauncher) {
    if (auto limited = release::CheckLauncherArchiveSize(archive_info->length); !limited) {
      return Fail(limited.error());
    }
  }

  // The manifest is moved from here, so the code below reads found.manifest. The last two values
  // stand for a release without a chunk index.
  SignedRelease found{std::move(manifest), std::move(archive_digest), archive_info->length, {}, 0};
  // A game release may carry a chunk index; one without, or whose description is unusable, is
  // installed file by file as before.
  if (product == Product::kGame) {
    // Unlike SignedTarget, a failed lookup or an unlisted index is not an error here. Digest and
    // length are set together, so an empty digest always comes with length 0.
    auto index_info = updater_.GetTargetInfo(release::ChunkIndexTarget(found.manifest.Archive));
    if (index_info && *index_info) {
      if (auto sha256 = (*index_info)->hashes.find("sha256");
          sha256 != (*index_info)->hashes.end()) {
        // A SHA-256 has 32 bytes; a digest of another size is treated like no index.
        if (auto bytes = HexDecode(sha256->second); bytes && bytes->size() == 32) {
          found.index_digest = HexEncode(*bytes);
          found.index_length = (*index_info)->length;
        }
      }
    }
  }
  return found;
}

Result<SignedRelease> ResolveSignedRelease(const Engine& engine, const Context& context,
                                           net::HttpClient& client) {
  // The order is fixed: the refresh supplies the metadata for finding the manifest, and the
  // manifest names the archive.
  auto repository = SignedRepository::Refresh(engine.Config, context, client);
  if (!repository) return Fail(repository.error());
  auto manifest = repository->FetchManifest(engine.Product, engine.Environment);
  if (!manifest) return Fail(manifest.error());
  return repository->ReleaseOf(std::move(*manifest), engine.Product);
}

std::string targetURL(const std::string& base, const std::string& archive,
                      const std::string& digest) {
  // Trailing slashes are removed so that exactly one separates base and path, however the base was
  // configured.
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string encoded;
  // The digest goes in before encoding: "game/a b.zip" with digest "ab12" becomes
  // "game/ab12.a%20b.zip". Slashes stay as they are because they separate the segments.
  for (char c : tuf::HashPrefixedPath(archive, digest)) {
    if (c == ' ') {
      encoded += "%20";
    } else {
      encoded.push_back(c);
    }
  }
  return trimmed + "/" + encoded;
}

}  // namespace talmora::update
