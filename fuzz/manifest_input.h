// What the archive fuzz targets share: an input is a release manifest (JSON), a line "--8<--",
// then the archive's bytes; and a property that fails stops the run where libFuzzer sees it.
#pragma once

#include <optional>
#include <string_view>

#include "release/manifest.h"

namespace talmora::fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct ManifestAndArchive {
  release::Manifest manifest;
  std::string_view archive;
};

// Nothing when the input has no separator or its manifest is not a valid one.
inline std::optional<ManifestAndArchive> SplitManifestInput(std::string_view input) {
  constexpr std::string_view kSeparator = "\n--8<--\n";
  const auto at = input.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  auto manifest = release::DecodeManifest(input.substr(0, at));
  if (!manifest || !manifest->Validate()) return std::nullopt;
  return ManifestAndArchive{std::move(*manifest), input.substr(at + kSeparator.size())};
}

}  // namespace talmora::fuzz
