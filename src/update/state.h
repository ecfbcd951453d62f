// The records the engine keeps on disk: the player's settings ("settings.json"), an installed
// build, and an environment's installed state ("installed.json"). Pure encoding and decoding:
// decoders fail with the JSON layer's errors for malformed text or wrong types and never touch
// the disk; writing is the caller's, through AtomicWrite. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "release/manifest.h"

namespace talmora::update {

// The download limits the settings offer, bytes per second, slowest first.
inline constexpr std::array<int64_t, 4> kDownloadLimits{1 << 20, 5 << 20, 10 << 20, 25 << 20};

struct Preferences {
  std::string Environment;  // "environment"
  // "download_limit": bytes per second for the game's downloads, one of kDownloadLimits; 0 (the
  // field absent) is off. "max_download_rate" of "launcher.json" still caps it.
  int64_t DownloadLimit = 0;
};

struct InstalledState {
  std::string Directory;  // name under "releases", "build-..."
  release::Manifest Manifest;

  bool operator==(const InstalledState&) const = default;
};

struct State {
  InstalledState Current;
  std::optional<InstalledState> Previous;

  bool operator==(const State&) const = default;
};

// The environment as strictly as ever; a "download_limit" that is not one of kDownloadLimits (or
// 0) is no error: it is dropped (off), and described in `ignored` when that is given.
Result<Preferences> DecodePreferences(std::string_view text, std::string* ignored = nullptr);
// "download_limit" only when a limit is on: a file of the environment alone stays as it was.
std::string EncodePreferences(const Preferences& value);

Result<InstalledState> InstalledFromJson(const Json& value);
Result<InstalledState> DecodeInstalled(std::string_view text);
// Compact: {"directory":...,"manifest":{...}}
std::string EncodeInstalled(const InstalledState& value);

Result<State> DecodeState(std::string_view text);
// Indented by two spaces, no final line break; "previous" left out when absent.
std::string EncodeState(const State& value);

}  // namespace talmora::update
