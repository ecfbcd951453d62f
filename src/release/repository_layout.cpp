/*
 * Builds and parses the names of metadata and targets. The functions only join or cut strings and
 * check nothing about product, version or digest, so callers must pass values already validated.
 */
#include "release/repository_layout.h"

#include <algorithm>
#include <charconv>

namespace talmora::release {

std::string MetadataName(std::string_view role) { return std::string(role) + ".json"; }

std::string VersionedMetadataName(int64_t version, std::string_view role) {
  return std::to_string(version) + "." + MetadataName(role);
}

std::optional<int64_t> ParseVersionedMetadataName(std::string_view name, std::string_view role) {
  const size_t dot = name.find('.');
  // Eighteen digits stay below 10^18, which fits int64_t, so the conversion below cannot overflow.
  // For "3.snapshot.json" and role "snapshot", `dot` is 1, the rest matches and the result is 3.
  if (dot == 0 || dot == std::string_view::npos || dot > 18 ||
      name.substr(dot + 1) != MetadataName(role)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(0, dot);
  // Checked first because from_chars would take a minus sign and stop quietly at the first other
  // character.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t version = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), version);
  return version;
}

std::string HashPrefixedPath(std::string_view target_path, std::string_view digest) {
  const auto slash = target_path.rfind('/');
  // Without a slash the base is 0, so the digest leads the whole name.
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(target_path.substr(0, base)) + std::string(digest) + "." +
         std::string(target_path.substr(base));
}

std::string ManifestTarget(std::string_view product, std::string_view platform) {
  return std::string(product) + "/" + std::string(platform) + ".json";
}

std::string GameArchiveTarget(std::string_view product, std::string_view version,
                              std::string_view platform) {
  std::string name = std::string(product) + "/talmora-" + std::string(version);
  if (platform != "linux-amd64") name.append("-").append(platform);
  return name.append(".zip");
}

std::string LauncherArchiveTarget(std::string_view version) {
  return std::string(kLauncherProduct) + "/talmora-launcher-" + std::string(version) + ".zip";
}

std::string ChunkIndexTarget(std::string_view archive_target) {
  // The suffix is replaced, not extended, so the index differs from its archive only in the
  // ending.
  if (archive_target.ends_with(".zip")) archive_target.remove_suffix(4);
  return std::string(archive_target) + ".chunks";
}

}  // namespace talmora::release
