// The records the engine keeps on disk: the saved environment ("settings.json"), an installed
// build, and an environment's installed state ("installed.json"). Pure encoding and decoding:
// decoders fail with the JSON layer's errors for malformed text or wrong types and never touch
// the disk; writing is the caller's, through AtomicWrite. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "release/manifest.h"

namespace talmora::update {

struct Preferences {
  std::string Environment;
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

Result<Preferences> DecodePreferences(std::string_view text);
std::string EncodePreferences(const Preferences& value);

Result<InstalledState> InstalledFromJson(const Json& value);
Result<InstalledState> DecodeInstalled(std::string_view text);
// Compact: {"directory":...,"manifest":{...}}
std::string EncodeInstalled(const InstalledState& value);

Result<State> DecodeState(std::string_view text);
// Indented by two spaces, no final line break; "previous" left out when absent.
std::string EncodeState(const State& value);

}  // namespace talmora::update
