// The release manifest: what a build is (version, platform, archive, entry executable) and the
// exact size and SHA-256 of every file in it. A manifest is the unit of trust: nothing is
// installed or started unless its manifest came signed and passes Validate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_writer.h"

namespace talmora::release {

inline constexpr int64_t kMaxManifestFiles = 10000;
inline constexpr int64_t kMaxTotalSize = 17'179'869'184;      // 16 GiB
inline constexpr int64_t kMaxLauncherFileSize = 268'435'456;  // 256 MiB
// The most a launcher build's archive may weigh: every launcher refuses a larger one, and the
// publisher refuses to publish it.
inline constexpr int64_t kMaxLauncherArchiveSize = 134'217'728;  // 128 MiB
inline constexpr int64_t kMaxManifestSize = 4'194'304;           // 4 MiB, as signed and as shipped
inline constexpr std::string_view kNoticesFile = "UI-NOTICES.txt";
// The manifest's file name inside a launcher build as it ships beside `bootstrap`: the build
// describes itself, and the publisher publishes it as that file says.
inline constexpr char kBundleManifestName[] = "bundle.json";

struct File {
  int64_t Size = 0;
  std::string SHA256;  // lowercase hexadecimal when written by us; validation accepts either case

  bool operator==(const File&) const = default;
};

struct Manifest {
  std::string Environment;  // "", "prod", "qa" or "dev"; empty for launcher builds
  int64_t Sequence = 0;
  int64_t Schema = 0;
  std::string Version;
  std::string Platform;
  std::string Archive;
  std::string Entry;
  std::map<std::string, File> Files;  // ordered by path bytes, as written

  bool operator==(const Manifest&) const = default;

  // Format checks only; nothing on disk is looked at. The first failure is returned.
  Status Validate() const;
  // Validate, then the launcher identity: no environment, a positive sequence, exactly the
  // entry executable and the notices file, each of 1 byte to 256 MiB.
  Status ValidateLauncher() const;
};

// The entry executable a launcher build must have on `platform`.
std::string LauncherEntry(std::string_view platform);

Result<Manifest> DecodeManifest(std::string_view text);
// "launcher archive exceeds limit" for an archive of more than kMaxLauncherArchiveSize bytes.
Status CheckLauncherArchiveSize(int64_t size);

Result<Manifest> ManifestFromJson(const Json& value);

// Writes the manifest as one JSON object: members in declaration order, "environment" left out
// when empty and "sequence" when 0, files in ascending byte order of their paths.
void WriteManifest(JsonWriter& writer, const Manifest& manifest);
// The "files" object alone: paths in ascending byte order, "size" before "sha256".
void WriteFiles(JsonWriter& writer, const std::map<std::string, File>& files);
std::string EncodeManifest(const Manifest& manifest, int indent = 0);

}  // namespace talmora::release
