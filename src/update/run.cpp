// Run: the single entry of the engine. Validates the request, takes the installation lock,
// verifies what the signed repository offers and compares it with what is installed.
#include <fmt/format.h>

#include <cerrno>

#include "base/hex.h"
#include "base/path.h"
#include "base/quote.h"
#include "net/http_client.h"
#include "net/tuf_fetcher.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/environment.h"
#include "tuf/updater.h"
#include "update/engine.h"
#include "update/install.h"
#include "update/play.h"
#include "update/verify.h"

namespace talmora::update {
namespace {

constexpr int64_t kMaxManifestLength = 4'194'304;
constexpr int64_t kMaxArchiveLength = 4'294'967'296;
constexpr int64_t kMaxLauncherArchiveLength = 134'217'728;

// Same archive, version, sequence and entry, and the same files with the same sizes and digest
// texts; environment, schema and platform do not count.
bool SameBuild(const release::Manifest& installed, const release::Manifest& signed_manifest) {
  return installed.Archive == signed_manifest.Archive &&
         installed.Version == signed_manifest.Version &&
         installed.Sequence == signed_manifest.Sequence &&
         installed.Entry == signed_manifest.Entry && installed.Files == signed_manifest.Files;
}

// The signed description of `name`; a target the repository does not list is an error.
Result<tuf::TargetFile> SignedTarget(tuf::Updater& updater, const std::string& name) {
  auto info = updater.GetTargetInfo(name);
  if (!info) return Fail(info.error());
  if (!*info) return Fail("target " + Quote(name) + " is not in the signed repository");
  return std::move(**info);
}

}  // namespace

Status Engine::Run(const Context& context, const std::string& action,
                   const std::vector<std::string>& args) {
  auto environment = release::Environment(Environment);
  if (!environment) return Fail(environment.error());
  const std::string product = Product.empty() ? "game" : Product;
  if (product != "game" && product != "launcher") return Fail("invalid product");
  if (product == "launcher" && action == "play") {
    return Fail("launcher payloads must be started by the supervisor");
  }
  const std::string& home = Config.InstallDir;
  if (auto made = platform::MakeDirs(home, 0700); !made) return made;
  auto lock = platform::OpenLockFile(path::Join(home, "launcher.lock"));
  if (!lock) return Fail(lock.error());
  if (!platform::Lock(*lock)) return Fail("another launcher operation or launched game is running");

  if (action == "play") return play(*this, args);
  if (action != "check" && action != "install" && action != "repair") {
    return Fail("unknown action " + Quote(action));
  }
  for (const char* directory : {"metadata", "downloads", "releases"}) {
    if (auto made = platform::MakeOwnDir(path::Join(home, directory), 0700); !made) return made;
  }

  emit({kChecking});
  say("Checking signed release metadata...");
  net::HttpSettings http_settings;
  if (Config.StallSeconds > 0) http_settings.stall_window = std::chrono::seconds(Config.StallSeconds);
  net::HttpClient client(net::RepositoryRedirectPolicy(Config.AllowLocalHTTP), http_settings);
  net::TufFetcher fetcher(context, client);
  tuf::UpdaterConfig tuf_config;
  tuf_config.metadata_dir = path::Join(home, "metadata");
  tuf_config.metadata_base_url = Config.MetadataURL;
  tuf_config.targets_dir = path::Join(home, "downloads");
  tuf_config.targets_base_url = Config.TargetsURL;
  auto updater = tuf::Updater::Create(tuf_config, fetcher, Config.root);
  if (!updater) return Fail(updater.error());
  if (auto refreshed = updater->Refresh(); !refreshed) {
    return Fail(Wrap("release verification: ", refreshed.error()));
  }

  std::string product_directory = "launcher";
  if (product == "game") {
    auto game = release::GameProduct(*environment);
    if (!game) return Fail(game.error());
    product_directory = *game;
  }
  const std::string manifest_target =
      product_directory + "/" + std::string(platform::kHostPlatform) + ".json";
  auto manifest_info = SignedTarget(*updater, manifest_target);
  if (!manifest_info) return Fail(manifest_info.error());
  if (manifest_info->length > kMaxManifestLength) return Fail("manifest exceeds limit");
  auto manifest_path = updater->DownloadTarget(*manifest_info);
  if (!manifest_path) return Fail(manifest_path.error());
  auto manifest_text = platform::ReadFile(*manifest_path);
  if (!manifest_text) return Fail(manifest_text.error());
  auto manifest = release::DecodeManifest(*manifest_text);
  if (!manifest) return Fail(manifest.error());
  if (auto valid = manifest->Validate(); !valid) return valid;
  if (manifest->Platform != platform::kHostPlatform) return Fail("release platform mismatch");
  if (product == "game") {
    auto published_for = release::Environment(manifest->Environment);
    if (!published_for || *published_for != *environment) {
      return Fail("release environment mismatch");
    }
  } else if (auto launcher = manifest->ValidateLauncher(); !launcher) {
    return launcher;
  }
  if (Accept) {
    if (auto accepted = Accept(*manifest); !accepted) return accepted;
  }

  auto archive_info = SignedTarget(*updater, manifest->Archive);
  if (!archive_info) return Fail(archive_info.error());
  std::string archive_digest;
  if (auto sha256 = archive_info->hashes.find("sha256"); sha256 != archive_info->hashes.end()) {
    auto bytes = HexDecode(sha256->second);
    if (bytes) archive_digest = HexEncode(*bytes);
  }
  if (archive_digest.size() != 64 || archive_info->length < 1 ||
      archive_info->length > kMaxArchiveLength) {
    return Fail("invalid signed archive size or SHA-256");
  }
  if (product == "launcher" && archive_info->length > kMaxLauncherArchiveLength) {
    return Fail("launcher archive exceeds limit");
  }

  std::optional<state> installed_state;
  if (auto read = readState(); read) {
    installed_state = std::move(*read);
  } else if (read.error().system_code() != ENOENT) {
    return Fail(Wrap("installed state cannot be read: ", read.error()));
  }
  const bool current =
      installed_state && SameBuild(installed_state->Current.Manifest, *manifest);
  emit({kAvailable, manifest->Version, archive_info->length, !current});

  if (action == "check") {
    say("Available: " + manifest->Version + " (" + manifest->Platform + ")");
    return {};
  }
  if (current && action == "install") {
    emit({kVerifying});
    if (verify(path::Join(home, "releases"), installed_state->Current)) {
      emit({kReady});
      say("Up to date: " + manifest->Version);
      return {};
    }
    say("Installed files need repair...");
  }
  return installBuild(*this, context, client, action,
                      {*manifest, archive_digest, archive_info->length}, installed_state);
}

}  // namespace talmora::update
