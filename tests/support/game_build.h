// Builds of the fake game as tests publish them: a real ZIP made by make-zip.py, its release
// manifest, and both published into a signed repository.
#pragma once

#include <map>
#include <set>
#include <string>

#include "release/manifest.h"
#include "support/tuf_repo.h"

namespace talmora::testing {

// A game build ready to publish: its manifest and the archive it names, on disk.
struct GameBuild {
  release::Manifest manifest;
  std::string archive_file;
};

struct GameBuildContent {
  std::string game;                         // the program packed as the entry "bin/talmora"
  std::map<std::string, std::string> data;  // further packaged paths and their content
  std::set<std::string> stored;             // paths of `data` stored, not deflated
  std::string extra_zip_entries;            // make-zip.py entries (",{...}") the manifest omits
};

// Packs `content` into DIRECTORY/build-VERSION.zip and writes its manifest: schema 1, this
// machine's platform, the archive "game/builds/talmora-VERSION.zip", no environment or
// sequence (the caller sets those it needs). Fails the test when the archive cannot be made.
GameBuild MakeGameBuild(const std::string& directory, const std::string& version,
                        const GameBuildContent& content);

// The manifest of a one-file game build (the entry "talmora", content "game") for this machine,
// for tests that read manifests and never unpack the archive they name.
release::Manifest OneFileGameManifest(const std::string& environment,
                                      const std::string& version = "1.0.0");

// The target path of `environment`'s game manifest for this machine: "game/<platform>.json"
// for prod (also named ""), "game/qa/<platform>.json", ...
std::string GameManifestTarget(const std::string& environment);

// Publishes `manifest` as `environment`'s manifest (written beside the archive first) and
// `archive_file` as its archive, then new snapshot and timestamp metadata.
void PublishGameBuild(const TufRepo& repo, const std::string& environment,
                      const release::Manifest& manifest, const std::string& archive_file);

}  // namespace talmora::testing
