// The records the engine keeps on disk: the saved environment ("settings.json"), an installed
// build, and an environment's installed state ("installed.json").
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "release/manifest.h"

namespace talmora::update {

struct preferences {
  std::string Environment;
};

struct installed {
  std::string Directory;  // name under "releases", "build-..."
  release::Manifest Manifest;

  bool operator==(const installed&) const = default;
};

struct state {
  installed Current;
  std::optional<installed> Previous;

  bool operator==(const state&) const = default;
};

Result<preferences> DecodePreferences(std::string_view text);
std::string EncodePreferences(const preferences& value);

Result<installed> InstalledFromJson(const Json& value);
Result<installed> DecodeInstalled(std::string_view text);
// Compact: {"directory":...,"manifest":{...}}
std::string EncodeInstalled(const installed& value);

Result<state> DecodeState(std::string_view text);
// Indented by two spaces, no final line break; "previous" left out when absent.
std::string EncodeState(const state& value);

}  // namespace talmora::update
