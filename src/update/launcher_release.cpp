/*
 * Stages the offered launcher build by running the install action on it, with the caller deciding
 * in between. The installation lock is taken first and held until the function returns, so the
 * metadata refresh, the call of `wanted` and the install all happen under it. One HTTP client
 * serves both the metadata and the install.
 */
#include "update/launcher_release.h"

#include "update/engine_internal.h"
#include "update/signed_release.h"

namespace talmora::update {

Result<std::optional<release::Manifest>> StageLauncher(const Context& context,
                                                       const config::Config& config,
                                                       const LauncherWanted& wanted) {
  Engine engine;
  engine.Product = Product::kLauncher;
  engine.Config = config;
  auto lock = LockInstallation(config.InstallDir);
  if (!lock) return Fail(lock.error());
  if (auto made = MakeWorkDirectories(config.InstallDir); !made) return Fail(made.error());
  net::HttpClient client(net::RepositoryRedirectPolicy(config.AllowLocalHTTP),
                         config::RepositoryHttpSettings(config));
  auto repository = SignedRepository::Refresh(config, context, client);
  if (!repository) return Fail(repository.error());
  auto manifest = repository->FetchManifest(Product::kLauncher, engine.Environment);
  if (!manifest) return Fail(manifest.error());
  // An empty optional is a success: it tells the caller's refusal apart from a failure.
  if (!wanted(*manifest)) return std::optional<release::Manifest>();
  auto release = repository->ReleaseOf(std::move(*manifest), Product::kLauncher);
  if (!release) return Fail(release.error());
  if (auto staged = DispatchAction(engine, {}, context, client, Action::kInstall, *release);
      !staged) {
    return Fail(staged.error());
  }
  // `manifest` was moved into ReleaseOf, so the result has to come from `release`.
  return std::move(release->manifest);
}

}  // namespace talmora::update
