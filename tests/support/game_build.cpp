/*
 * Builds game packages for tests and publishes them. MakeGameBuild fills a manifest and a JSON
 * list of ZIP entries side by side, so that both describe the same files, then has a Python script
 * pack the archive. PublishGameBuild takes such a manifest and archive, writes the manifest to
 * disk and hands both to the repository in one batch. OneFileGameManifest needs no files at all,
 * as it hashes a fixed string.
 */
#include "support/game_build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "base/sha256.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "release/environment.h"
#include "release/repository_layout.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::testing {

namespace {

// Size and hash come from the same bytes, so they agree with each other: "game" gives size 4 and
// the hash of those four characters.
release::File FileOf(const std::string& content) {
  return {static_cast<int64_t>(content.size()), Sha256Hex(content)};
}

}  // namespace

std::string HostPlatform() { return std::string(platform::kHostPlatform); }

std::string GameEntry(const std::string& platform) {
  return platform == "windows-amd64" ? "bin/talmora.exe" : "bin/talmora";
}

GameBuild MakeGameBuild(const std::string& directory, const std::string& version,
                        const GameBuildContent& content) {
  GameBuild build;
  release::Manifest& m = build.manifest;
  m.Schema = 1;
  m.Version = version;
  m.Platform = content.target_platform;
  m.Archive = "game/builds/talmora-" + version + ".zip";
  m.Entry = GameEntry(m.Platform);
  const std::string game = platform::ReadFile(content.game).value();
  m.Files = {{m.Entry, FileOf(game)}};
  // The list is left open here, as [{"name":"bin/talmora","file":"..."}, so each later entry
  // brings its own leading comma and the bracket is closed after the extra entries.
  std::string entries = R"([{"name":")" + m.Entry + R"(","file":")" + content.game + R"("})";
  for (const auto& [name, data] : content.data) {
    // Named by content, so that two builds sharing a file share its source too.
    const std::string source = path::Join(directory, "data-" + Sha256Hex(data));
    WriteFile(source, data);
    m.Files[name] = FileOf(data);
    entries += R"(,{"name":")" + name + R"(","file":")" + source + R"(")" +
               (content.stored.contains(name) ? R"(,"stored":true})" : "}");
  }
  entries += content.extra_zip_entries + "]";
  build.archive_file = path::Join(directory, "build-" + version + ".zip");
  // A failed expectation does not stop the function: the build is still returned, with an
  // archive_file that may not exist.
  auto made = RunProcess("/usr/bin/env", {"python3", TALMORA_TEST_SUPPORT "/make-zip.py",
                                          build.archive_file, entries});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return build;
}

release::Manifest OneFileGameManifest(const std::string& environment, const std::string& version) {
  release::Manifest m;
  m.Environment = environment;
  m.Schema = 1;
  m.Version = version;
  m.Platform = std::string(platform::kHostPlatform);
  m.Archive = "game/talmora-" + version + ".zip";
  m.Entry = "talmora";
  m.Files = {{"talmora", FileOf("game")}};
  return m;
}

// A name that ParseEnvironment does not accept has no product, so callers must pass a known
// environment.
std::string GameManifestTarget(const std::string& environment, const std::string& platform) {
  return release::ManifestTarget(
      release::GameProduct(release::ParseEnvironment(environment).value()), platform);
}

// The environment argument alone picks the target path; manifest.Environment is not consulted. The
// platform does come from the manifest.
void PublishGameBuild(const TufRepo& repo, const std::string& environment,
                      const release::Manifest& manifest, const std::string& archive_file) {
  // The name is fixed, so builds published from the same directory share this one path.
  const std::string manifest_file =
      path::Join(std::filesystem::path(archive_file).parent_path().string(), "manifest.json");
  WriteFile(manifest_file, release::EncodeManifest(manifest));
  repo.Apply(R"([{"op":"target","path":")" + GameManifestTarget(environment, manifest.Platform) +
             R"(","file":")" + manifest_file + R"("},{"op":"target","path":")" + manifest.Archive +
             R"(","file":")" + archive_file + R"("},{"op":"publish"}])");
}

}  // namespace talmora::testing
