/*
 * Keeps the player's settings and the installed state on disk and gives them to the engine
 * checked. "settings.json" is rewritten whole on each save, so each writer must also supply the
 * field it is not changing: SelectEnvironment takes the limit from memory, SaveDownloadLimit takes
 * the environment from disk. LoadDownloadLimit therefore has to run before SelectEnvironment, or a
 * saved limit is overwritten with the initial 0. The state is located by StatePathFor and decoded
 * and checked by ReadStateFor, which readState and InstalledVersion go through.
 */
#include "update/engine.h"

#include "update/engine_internal.h"
#include "update/install_layout.h"
#include "update/installation_lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/sha256.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/environment.h"
#include "release/manifest.h"
#include "release/safe_path.h"

namespace talmora::update {

const Error kInstalledFilesNeedRepair("installed game files need repair");

// "settings.json" holds a name and a number: a file far larger is damage, and is never read whole.
constexpr int64_t kMaxSettingsSize = 1 << 20;

Status Engine::LoadEnvironment() {
  auto text = platform::ReadRegularFile(SettingsPath(Config.InstallDir), kMaxSettingsSize,
                                        Error("environment setting exceeds limit"));
  if (!text) {
    // Only a missing file means the default. Any other read error is returned and leaves
    // Environment as it was.
    if (text.error().system_code() == ENOENT) {
      Environment = release::Environment::kProd;
      return {};
    }
    return Fail(text.error());
  }
  auto saved = DecodePreferences(*text);
  if (!saved) return Fail(Wrap("cannot read environment setting: ", saved.error()));
  auto environment = release::ParseEnvironment(saved->Environment);
  if (!environment) return Fail(environment.error());
  Environment = *environment;
  return {};
}

Status Engine::SelectEnvironment(release::Environment environment) {
  const std::string name(release::EnvironmentName(environment));
  auto saved = WriteSettings(
      Config.InstallDir, DuringOperation::kRefuse,
      [&] {
        return platform::AtomicWrite(SettingsPath(Config.InstallDir),
                                     EncodePreferences({name, DownloadLimit->load()}), 0600);
      },
      "close the game before changing environments");
  if (!saved) return saved;
  // Set only after the write succeeded, so a refusal leaves this engine on the environment it had.
  Environment = environment;
  return {};
}

std::string Engine::LoadDownloadLimit() {
  // Cleared first, so that each early way out below, and a failed decode, leaves the limit off.
  DownloadLimit->store(0);
  auto text = platform::ReadRegularFile(SettingsPath(Config.InstallDir), kMaxSettingsSize,
                                        Error("environment setting exceeds limit"));
  if (!text) return "";
  std::string ignored;
  auto saved = DecodePreferences(*text, &ignored);
  if (saved) DownloadLimit->store(saved->DownloadLimit);
  return ignored;
}

Status Engine::SaveDownloadLimit(int64_t limit) {
  // 0 is tested apart from the list because it means no limit.
  if (limit != 0 && std::ranges::find(kDownloadLimits, limit) == kDownloadLimits.end()) {
    return Fail(fmt::format("download limit {} is not offered", limit));
  }
  // The running download slows down as the player asked, whether or not the choice can be saved.
  DownloadLimit->store(limit);
  return WriteSettings(
      Config.InstallDir, DuringOperation::kWrite,
      [&]() -> Status {
        // Used when there is no file yet: the same default as LoadEnvironment's, so saving a limit
        // first does not change the environment.
        Preferences saved{std::string(release::EnvironmentName(release::Environment::kProd))};
        // Read from disk instead of using this engine's Environment, because copies share the
        // limit but each has its own Environment.
        auto text = platform::ReadRegularFile(SettingsPath(Config.InstallDir), kMaxSettingsSize,
                                              Error("environment setting exceeds limit"));
        if (text) {
          auto decoded = DecodePreferences(*text);
          // Going on here would replace an undecodable file with kProd and lose the player's
          // choice.
          if (!decoded) return Fail(Wrap("cannot read environment setting: ", decoded.error()));
          saved = std::move(*decoded);
        } else if (text.error().system_code() != ENOENT) {
          return Fail(text.error());
        }
        saved.DownloadLimit = limit;
        return platform::AtomicWrite(SettingsPath(Config.InstallDir), EncodePreferences(saved),
                                     0600);
      },
      "another launcher operation or launched game is running");
}

std::string Engine::InstalledVersion() const {
  auto installed_state = readState();
  // Any failed check in ReadStateFor also gives "", not just a missing file.
  return installed_state ? installed_state->Current.Manifest.Version : "";
}

std::string Engine::statePath() const {
  return StatePathFor(Config.InstallDir, Product, Environment);
}

std::string StatePathFor(const std::string& install_dir, Product product,
                         release::Environment environment) {
  // With one install_dir, the launcher and the kProd game resolve to the same file.
  if (product == Product::kLauncher || environment == release::Environment::kProd) {
    return InstalledStatePath(install_dir);
  }
  return EnvironmentStatePath(install_dir, environment);
}

// Two signed manifests of at most 4 MiB each, written back with every character escaped at
// worst (6 bytes for "<"): a larger state was not written by us.
constexpr int64_t kMaxStateSize = 2 * 6 * release::kMaxManifestSize + 1'048'576;

Result<State> Engine::readState() const {
  return ReadStateFor(Config.InstallDir, Product, Environment);
}

Result<State> ReadStateFor(const std::string& install_dir, Product product,
                           release::Environment environment) {
  auto text = platform::ReadRegularFile(StatePathFor(install_dir, product, environment),
                                        kMaxStateSize, Error("installed state exceeds limit"));
  if (!text) return Fail(text.error());
  auto value = DecodeState(*text);
  if (!value) return value;
  const release::Manifest& current = value->Current.Manifest;
  if (auto valid = current.Validate(); !valid) return Fail(valid.error());
  if (product != Product::kLauncher) {
    auto installed_environment = release::ParseEnvironment(current.Environment);
    // A name that does not parse counts as a mismatch too.
    if (!installed_environment || *installed_environment != environment) {
      return Fail("installed environment mismatch");
    }
  }
  // Directory comes from a file and is used as one folder name below the releases folder, so it is
  // checked before anyone joins it to a path.
  if (current.Platform != platform::kHostPlatform || !validDirectory(value->Current.Directory)) {
    return Fail("invalid installed state");
  }
  return value;
}

void emit(const Listener& listener, const Event& event) {
  // Calling an empty std::function throws, hence the test.
  if (listener.Observe) listener.Observe(event);
}

void say(const Listener& listener, const std::string& message) {
  if (listener.Notify) listener.Notify(message);
}

// Version and Environment are left out, so releases with equal files share a key and reuse can
// serve one environment from another's build. The key also names build records and unfinished
// directories: changing this text means existing ones are no longer found.
std::string buildKey(const release::Manifest& manifest) {
  JsonWriter writer;
  writer.BeginObject();
  writer.Key("Platform").String(manifest.Platform);
  writer.Key("Entry").String(manifest.Entry);
  writer.Key("Files");
  release::WriteFiles(writer, manifest.Files);
  writer.EndObject();
  return Sha256Hex(writer.text());
}

bool validDirectory(const std::string& name) {
  // "build-12ab" passes, "build-a/b" fails on the slash and "other" on the prefix.
  return release::SafePath(name) && name.find('/') == std::string::npos &&
         HasBuildDirectoryPrefix(name);
}

}  // namespace talmora::update
