// Run: the single entry of the engine. Validates the request and takes the installation lock,
// resolves what the signed repository offers, then compares it with what is installed and does
// what the action asks.
#include <fmt/format.h>

#include <cerrno>

#include "base/path.h"
#include "base/quote.h"
#include "net/http_client.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "release/environment.h"
#include "update/engine.h"
#include "update/engine_internal.h"
#include "update/install.h"
#include "update/install_layout.h"
#include "update/play.h"
#include "update/signed_release.h"
#include "update/verify.h"

namespace talmora::update {
namespace {

// Same archive, version, sequence and entry, and the same files with the same sizes and digest
// texts; environment, schema and platform do not count.
bool SameBuild(const release::Manifest& installed, const release::Manifest& signed_manifest) {
  return installed.Archive == signed_manifest.Archive &&
         installed.Version == signed_manifest.Version &&
         installed.Sequence == signed_manifest.Sequence &&
         installed.Entry == signed_manifest.Entry && installed.Files == signed_manifest.Files;
}

}  // namespace

// How long a check may spend telling the size of the update it found.
constexpr auto kSizeEstimateLimit = std::chrono::seconds(10);

Status DispatchAction(const Engine& engine, const Listener& listener, const Context& context,
                      net::HttpClient& client, Action action, const SignedRelease& release) {
  const release::Manifest& manifest = release.manifest;
  std::optional<State> installed_state;
  if (auto read = engine.readState(); read) {
    installed_state = std::move(*read);
  } else if (read.error().system_code() != ENOENT) {
    return Fail(Wrap("installed state cannot be read: ", read.error()));
  }
  const bool current = installed_state && SameBuild(installed_state->Current.Manifest, manifest);
  Event available{Phase::kAvailable, manifest.Version, release.archive_length, !current};
  if (!current) available.KeptBytes = KeptBytes(engine, release);
  // Only an installed game has an update whose size is told. The figure is a courtesy: it has a
  // time of its own, and whatever keeps it from coming (a slow link, a server that holds the
  // archive's tail back) leaves it untold instead of failing the check.
  if (!current && installed_state && action == Action::kCheck) {
    const Context estimate = Context::WithTimeout(context, kSizeEstimateLimit);
    if (auto size = FetchSize(engine, estimate, client, release); size) {
      available.FetchSize = *size;
    } else if (auto live = context.Err(); !live) {
      return live;
    }
  }
  emit(listener, available);

  if (action == Action::kCheck) {
    say(listener, "Available: " + manifest.Version + " (" + manifest.Platform + ")");
    return {};
  }
  if (current && action == Action::kInstall) {
    emit(listener, {Phase::kVerifying});
    if (verify(ReleasesDir(engine.Config.InstallDir), installed_state->Current)) {
      emit(listener, {Phase::kReady});
      say(listener, "Up to date: " + manifest.Version);
      return {};
    }
    say(listener, "Installed files need repair...");
  }
  return InstallBuild(engine, listener, context, client, action, release, installed_state);
}

Status MakeWorkDirectories(const std::string& home) {
  for (const std::string& directory : {MetadataDir(home), DownloadsDir(home), ReleasesDir(home)}) {
    if (auto made = platform::MakeOwnDir(directory, 0700); !made) return made;
  }
  return {};
}

Status Engine::Run(const Context& context, const RequestedAction& requested,
                   const std::vector<std::string>& args, const Listener& listener) const {
  const std::optional<Action>& action = requested.action;
  if (Product == Product::kLauncher && action == Action::kPlay) {
    return Fail("launcher payloads must be started by the supervisor");
  }
  auto lock = LockInstallation(Config.InstallDir);
  if (!lock) return Fail(lock.error());
  if (!action) return Fail("unknown action " + Quote(requested.text));
  if (action == Action::kPlay) return play(*this, listener, context, args);
  if (auto made = MakeWorkDirectories(Config.InstallDir); !made) return made;

  emit(listener, {Phase::kChecking});
  say(listener, "Checking signed release metadata...");
  net::HttpSettings settings = config::RepositoryHttpSettings(Config);
  settings.receive_dial = DownloadLimit;
  net::HttpClient client(net::RepositoryRedirectPolicy(Config.AllowLocalHTTP), settings);
  auto release = ResolveSignedRelease(*this, context, client);
  if (!release) return Fail(release.error());
  return DispatchAction(*this, listener, context, client, *action, *release);
}

}  // namespace talmora::update
