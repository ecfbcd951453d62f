// The launcher configuration, "launcher.json": where the signed release repository lives, which
// root of trust to start from, and where the game is installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http_client.h"

namespace talmora::config {

// The configuration's file name: beside the launcher when no -config names another, and in the
// supervisor's home, from where the supervisor hands it to every launcher it starts.
inline constexpr char kConfigFileName[] = "launcher.json";

inline constexpr int64_t kDefaultStallSeconds = 30;
inline constexpr int64_t kMaxStallSeconds = 1800;

// How the files of a build that must come from the network arrive: by ranges of the signed
// archive, only the entries the build lacks ("ranges"), or as the whole archive, downloaded into
// "downloads" first ("archive").
enum class TransferMode { kRanges, kArchive };

// "ranges" or "archive", as "launcher.json" spells them.
std::string_view TransferModeName(TransferMode mode);

struct Config {
  std::string MetadataURL;      // "metadata_url"
  std::string TargetsURL;       // "targets_url"
  std::string TrustedRoot;      // "trusted_root"; relative paths are relative to the config file
  std::string InstallDir;       // "install_dir"; always absolute after loading
  bool AllowLocalHTTP = false;  // "allow_local_http"
  // "stall_seconds", 1 to kMaxStallSeconds: a transfer that brings fewer than 1 KiB in this many
  // seconds ends, to be resumed by the next attempt. Only an absent key takes the default.
  int64_t StallSeconds = kDefaultStallSeconds;
  TransferMode Transfer = TransferMode::kRanges;  // "transfer"; kRanges when absent
  // "max_download_rate": bytes per second for every transfer; 0 (absent) is unlimited.
  int64_t MaxDownloadRate = 0;
  std::string Root;  // the trusted root file's bytes, the TUF client's first trusted root
};

// The file's fields, of their types and within their ranges, in the order LoadConfig checks
// them: everything but the trusted root's bytes and the installation directory, which take the
// file system. Errors: the JSON reader's, the URL rule's, "stall_seconds must be between 1 and
// 1800", "transfer must be "ranges" or "archive"", "max_download_rate must not be negative".
Result<Config> DecodeConfig(std::string_view text);

// The settings of every transfer from the release repository: the stall window of
// "stall_seconds" (the client's default when it is not positive) and the rate limit of
// "max_download_rate".
net::HttpSettings RepositoryHttpSettings(const Config& config);

// Reads and checks the configuration file at `path`. A missing or unreadable file gives
// "launcher is not configured: " and the system's reason, which stays recognisable. An optional
// key takes its default only when absent (or null); a value out of its range is refused with
// DecodeConfig's errors. Then "a locally provisioned trusted_root is required", the trusted
// root file's read error, and the installation directory's.
Result<Config> LoadConfig(const std::string& path);

}  // namespace talmora::config
