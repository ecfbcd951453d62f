// Builds of the fake game as tests publish them: a real ZIP made by make-zip.py, its release
// manifest, and both published into a signed repository.
#pragma once

#include <map>
#include <set>
#include <string>

#include "release/manifest.h"
#include "support/tuf_repo.h"

namespace talmora::testing {

std::string HostPlatform();
// Where a build for `platform` keeps its game: "bin/talmora", "bin/talmora.exe" on Windows.
std::string GameEntry(const std::string& platform);

// A game build ready to publish: its manifest and the archive it names, on disk.
struct GameBuild {
  release::Manifest manifest;
  std::string archive_file;
};

struct GameBuildContent {
  std::string game;  // the program packed as the entry (GameEntry of the platform)
  std::string target_platform = HostPlatform();
  std::map<std::string, std::string> data;  // further packaged paths and their content
  std::set<std::string> stored;             // paths of `data` stored, not deflated
  std::string extra_zip_entries;            // make-zip.py entries (",{...}") the manifest omits
};

// Packs `content` into DIRECTORY/build-VERSION.zip and writes its manifest: schema 1, the
// content's platform, the archive "game/builds/talmora-VERSION.zip", no environment or
// sequence (the caller sets those it needs). Fails the test when the archive cannot be made.
GameBuild MakeGameBuild(const std::string& directory, const std::string& version,
                        const GameBuildContent& content);

// The manifest of a one-file game build (the entry "talmora", content "game") for this machine,
// for tests that read manifests and never unpack the archive they name.
release::Manifest OneFileGameManifest(const std::string& environment,
                                      const std::string& version = "1.0.0");

// The target path of `environment`'s game manifest for `platform`: "game/<platform>.json" for
// prod (also named ""), "game/qa/<platform>.json", ...
std::string GameManifestTarget(const std::string& environment,
                               const std::string& platform = HostPlatform());

// Publishes `manifest` as `environment`'s manifest for its platform (written beside the archive
// first) and `archive_file` as its archive, then new snapshot and timestamp metadata.
void PublishGameBuild(const TufRepo& repo, const std::string& environment,
                      const release::Manifest& manifest, const std::string& archive_file);

}  // namespace talmora::testing
