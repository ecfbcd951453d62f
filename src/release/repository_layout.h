// Every name inside a release repository, in one place for all that read or write one: the TUF
// client, the signed-release check and the publisher. Pure string work, safe from any thread.
//
//   metadata/root.json, N.root.json      the newest root, and every root version by number
//   metadata/timestamp.json              never versioned: where a client starts
//   metadata/N.snapshot.json, N.targets.json, snapshot.json, targets.json
//                                        consistent snapshots: each version under its own name
//   targets/game/linux-amd64.json        a product's release manifest for a platform (the game's
//                                        environments: game/qa/..., game/dev/...; the launcher:
//                                        launcher/...)
//   targets/game/DIGEST.talmora-V.zip    every target under its SHA-256-prefixed name
//   targets/game/DIGEST.talmora-V.chunks the archive's chunk index (game builds)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmora::release {

// The two folders of a published repository, and all a client ever reads of it.
inline constexpr std::string_view kMetadataFolder = "metadata";
inline constexpr std::string_view kTargetsFolder = "targets";

// A role's metadata under its plain name, "timestamp.json".
std::string MetadataName(std::string_view role);
// Version N of a role's metadata, "3.snapshot.json".
std::string VersionedMetadataName(int64_t version, std::string_view role);
// N of "N.ROLE.json", N of 1 to 18 decimal digits; nothing for any other name.
std::optional<int64_t> ParseVersionedMetadataName(std::string_view name, std::string_view role);

// Where a target lies under consistent snapshots: its digest before its file name, in its
// folder ("game/DIGEST.talmora-1.0.zip").
std::string HashPrefixedPath(std::string_view target_path, std::string_view digest);

// The folder of the launcher's targets; the game's are GameProduct's (environment.h).
inline constexpr std::string_view kLauncherProduct = "launcher";
// The target of a product's release manifest for a platform: "game/linux-amd64.json".
std::string ManifestTarget(std::string_view product, std::string_view platform);
// The targets of the archives: "game/talmora-1.2.0.zip" in the game's folder `product`, and
// "launcher/talmora-launcher-0.2.7.zip". A game build for another platform than "linux-amd64"
// names it, "game/talmora-1.2.0-windows-amd64.zip", so that the builds of one version for both
// platforms are two targets; linux-amd64's keep the name they were published under before.
std::string GameArchiveTarget(std::string_view product, std::string_view version,
                              std::string_view platform = "linux-amd64");
std::string LauncherArchiveTarget(std::string_view version);
// The target of an archive's chunk index, beside it: "game/talmora-1.2.0.chunks" for
// "game/talmora-1.2.0.zip" (".chunks" appended to a name without ".zip").
std::string ChunkIndexTarget(std::string_view archive_target);

}  // namespace talmora::release
