/*
 * Turns the configuration text into a checked Config, and a Config into HTTP settings. LoadConfig
 * reads the file, passes its text to DecodeConfig, then does what needs the file system: it reads
 * the trusted root and settles the installation directory. The first failure ends the work, so a
 * caller gets either a complete Config or one error.
 */
#include "config/config.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/path.h"
#include "net/repository_url.h"
#include "platform/files.h"
#include "platform/install_dir.h"

namespace talmora::config {

std::string_view TransferModeName(TransferMode mode) {
  switch (mode) {
    case TransferMode::kRanges: return "ranges";
    case TransferMode::kArchive: return "archive";
  }
  return "ranges";
}

Result<Config> DecodeConfig(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "Config");
  if (!object) return Fail(object.error());
  Config config;
  // Starts as the default mode's name, so an absent key leaves "ranges" here and passes the check
  // below.
  std::string transfer(TransferModeName(config.Transfer));
  // The braced list runs every read, in order, before the loop looks at a result; with several bad
  // fields, the first in the list gives the error.
  for (auto read :
       {object->Read("metadata_url", config.MetadataURL),
        object->Read("targets_url", config.TargetsURL),
        object->Read("trusted_root", config.TrustedRoot),
        object->Read("install_dir", config.InstallDir),
        object->Read("allow_local_http", config.AllowLocalHTTP),
        object->Read("stall_seconds", config.StallSeconds), object->Read("transfer", transfer),
        object->Read("max_download_rate", config.MaxDownloadRate)}) {
    if (!read) return Fail(read.error());
  }
  // The URL rule depends on AllowLocalHTTP, which is read after both URLs, so neither can be
  // checked until all the reads are done.
  if (auto valid = net::validURL(config.MetadataURL, config.AllowLocalHTTP); !valid) {
    return Fail(valid.error());
  }
  if (auto valid = net::validURL(config.TargetsURL, config.AllowLocalHTTP); !valid) {
    return Fail(valid.error());
  }
  // A 0 or an empty text is written on purpose; taking it for the default would hide the slip.
  if (config.StallSeconds < 1 || config.StallSeconds > kMaxStallSeconds) {
    return Fail(fmt::format("stall_seconds must be between 1 and {}", kMaxStallSeconds));
  }
  if (transfer == TransferModeName(TransferMode::kArchive)) {
    config.Transfer = TransferMode::kArchive;
  } else if (transfer != TransferModeName(TransferMode::kRanges)) {
    return Fail("transfer must be \"ranges\" or \"archive\"");
  }
  if (config.MaxDownloadRate < 0) return Fail("max_download_rate must not be negative");
  return config;
}

net::HttpSettings RepositoryHttpSettings(const Config& config) {
  net::HttpSettings settings;
  // DecodeConfig refuses values below 1, so this guard matters for a Config filled in another way:
  // 0 would otherwise replace the default window with an empty one.
  if (config.StallSeconds > 0) settings.stall_window = std::chrono::seconds(config.StallSeconds);
  settings.max_receive_rate = config.MaxDownloadRate;
  return settings;
}

Result<Config> LoadConfig(const std::string& path) {
  auto text = platform::ReadFile(path);
  if (!text) return Fail(Wrap("launcher is not configured: ", text.error()));
  auto config = DecodeConfig(*text);
  if (!config) return config;
  if (config->TrustedRoot.empty()) return Fail("a locally provisioned trusted_root is required");
  // With the configuration at /opt/app/launcher.json, "root.json" becomes /opt/app/root.json,
  // whatever the working directory is.
  if (!path::IsAbs(config->TrustedRoot)) {
    config->TrustedRoot = path::Join(path::Dir(path), config->TrustedRoot);
  }
  auto root = platform::ReadFile(config->TrustedRoot);
  if (!root) return Fail(root.error());
  config->Root = std::move(*root);
  if (config->InstallDir.empty()) {
    auto directory = platform::DefaultInstallDir();
    if (!directory) return Fail(directory.error());
    config->InstallDir = std::move(*directory);
  }
  // Unlike trusted_root, a relative install_dir is not joined to the configuration file's
  // directory.
  auto absolute = platform::AbsolutePath(config->InstallDir);
  if (!absolute) return Fail(absolute.error());
  config->InstallDir = std::move(*absolute);
  return config;
}

}  // namespace talmora::config
