#include "publish/commands.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "archive/chunk_index.h"
#include "base/hex.h"
#include "base/path.h"
#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/host_platform.h"
#include "publish/pack.h"
#include "publish/repository.h"
#include "publish/static_http.h"
#include "release/environment.h"
#include "release/manifest.h"
#include "release/repository_layout.h"

namespace talmora::publish {

const Error kCannotServe("cannot serve");

namespace {

namespace fs = std::filesystem;

// The digest a file is listed with until packing hashes it: well-formed, so that the manifest's
// rules can refuse a bad build before the long part, and never the digest of any content.
const std::string kDigestUntilPacked(64, '0');

// The files as listed, with their sizes; their digests come from packing.
std::map<std::string, release::File> ListedFiles(const std::map<std::string, SourceFile>& files) {
  std::map<std::string, release::File> listed;
  for (const auto& [name, file] : files) listed[name] = {file.listed.size, kDigestUntilPacked};
  return listed;
}

struct Build {
  release::Manifest manifest;
  std::map<std::string, SourceFile> files;  // path in the build -> source file
};

// The files of `source` with their sizes, the version and the sequence.
Result<Build> ReadBuild(const std::string& source, const std::string& version, int64_t sequence) {
  auto files = ListSourceFiles(source);
  if (!files) return Fail(files.error());
  release::Manifest manifest;
  manifest.Schema = 1;
  manifest.Platform = std::string(platform::kHostPlatform);
  manifest.Files = ListedFiles(*files);
  manifest.Version = version;
  manifest.Sequence = sequence;
  return Build{std::move(manifest), std::move(*files)};
}

// What the packed files must be, checked before anything is published (a shipped launcher's
// bundle.json); none for a build described by its files alone.
using PackedCheck = std::function<Status(const std::map<std::string, release::File>& packed)>;

// A directory of the repository for the archive and manifest being made, removed on every way
// out.
class Staging {
 public:
  static Result<Staging> Create(const std::string& dir) {
    auto suffix = RandomBytes(8);
    if (!suffix) return Fail(suffix.error());
    Staging staging(path::Join(dir, ".staging-" + HexEncode(*suffix)));
    if (auto made = platform::MakeDirs(staging.path_, 0700); !made) return Fail(made.error());
    return staging;
  }
  ~Staging() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Staging& operator=(Staging&&) = delete;

  std::string operator/(const std::string& name) const { return path::Join(path_, name); }

 private:
  explicit Staging(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Refuses a build folder that holds the signing keys: packing it would publish them. Both paths
// are compared as they really are, so neither a link nor ".." hides one inside the other.
Status CheckKeysOutsideSource(const std::string& source, const std::string& key_dir) {
  std::error_code error;
  const fs::path real_source = fs::canonical(source, error);
  if (error) return Fail(Error::System(error.value(), "read " + source));
  const fs::path real_keys = fs::canonical(key_dir, error);
  if (error) return Fail(Error::System(error.value(), "read " + key_dir));
  auto [end, unused] =
      std::mismatch(real_source.begin(), real_source.end(), real_keys.begin(), real_keys.end());
  if (end == real_source.end()) {
    return Fail("the key directory " + key_dir + " must not be inside the build folder " + source);
  }
  return {};
}

// The chunk index of the files packed in chunks, in path order.
archive::ChunkIndex IndexOf(const std::map<std::string, PackedFile>& packed) {
  archive::ChunkIndex index{archive::kDefaultChunkParams, {}};
  for (const auto& [name, file] : packed) {
    if (!file.chunks.empty()) index.files.push_back({name, file.size, file.chunks});
  }
  return index;
}

// Packs the build, then adds archive and manifest as targets and signs the new metadata. The
// manifest's rules are checked before packing, with the files as listed, and again after it: the
// manifest lists every file with the size and digest of exactly what went into the archive.
Status PublishBuild(const std::string& dir, const std::string& keys, const std::string& source,
                    release::Manifest manifest, const std::map<std::string, SourceFile>& files,
                    const std::string& product, bool launcher,
                    const PackedCheck& check_packed = nullptr) {
  auto validate = [&] { return launcher ? manifest.ValidateLauncher() : manifest.Validate(); };
  if (auto valid = validate(); !valid) return valid;
  auto key_dir = KeyDirFor(dir, keys);
  if (!key_dir) return Fail(key_dir.error());
  auto repo = Repository::Open(dir, *key_dir, {kTargets, kSnapshot, kTimestamp});
  if (!repo) return Fail(repo.error());
  if (auto outside = CheckKeysOutsideSource(source, *key_dir); !outside) return outside;
  auto staging = Staging::Create(dir);
  if (!staging) return Fail(staging.error());
  const std::string zip = *staging / "archive.zip";
  // Game builds go in chunks, with the index beside the archive; a launcher build is two small
  // files that change together.
  auto packed = PackArchive(zip, files, manifest.Entry, !launcher);
  if (!packed) return Fail(packed.error());
  manifest.Files.clear();
  for (const auto& [name, file] : *packed) manifest.Files[name] = {file.size, file.sha256};
  if (check_packed) {
    if (auto matches = check_packed(manifest.Files); !matches) return matches;
  }
  if (auto valid = validate(); !valid) return valid;
  if (launcher) {
    // What every launcher would refuse to download is not published.
    std::error_code error;
    const auto size = fs::file_size(zip, error);
    if (error) return Fail("stat " + zip + ": " + error.message());
    if (auto limited = release::CheckLauncherArchiveSize(static_cast<int64_t>(size)); !limited) {
      return limited;
    }
  }
  const std::string manifest_file = *staging / "manifest.json";
  if (auto written =
          platform::AtomicWrite(manifest_file, release::EncodeManifest(manifest, 2), 0644);
      !written) {
    return written;
  }
  if (auto added = repo->AddTarget(manifest.Archive, zip); !added) return added;
  if (!launcher) {
    const std::string index_file = *staging / "archive.chunks";
    if (auto written =
            platform::AtomicWrite(index_file, archive::EncodeChunkIndex(IndexOf(*packed)), 0644);
        !written) {
      return written;
    }
    if (auto added = repo->AddTarget(release::ChunkIndexTarget(manifest.Archive), index_file);
        !added) {
      return added;
    }
  }
  if (auto added =
          repo->AddTarget(release::ManifestTarget(product, manifest.Platform), manifest_file);
      !added) {
    return added;
  }
  return repo->Publish(true, 7);
}

// A launcher build as it ships (the app directory beside bootstrap, laid out by the build): its
// bundle.json is the manifest to publish and must describe exactly the other files there.
Result<Build> ReadShippedLauncher(const std::string& source) {
  auto text = platform::ReadFile(path::Join(source, release::kBundleManifestName));
  if (!text) return Fail(text.error());
  auto manifest = release::DecodeManifest(*text);
  if (!manifest) return Fail(Wrap("bundle.json: ", manifest.error()));
  auto files = ListSourceFiles(source);
  if (!files) return Fail(files.error());
  files->erase(release::kBundleManifestName);
  return Build{std::move(*manifest), std::move(*files)};
}

// Whether `files` are the ones a shipped launcher's bundle.json describes: the same names and
// sizes, and, once packed (`packed`), the same digests.
Status CheckBundleDescribes(const std::string& source,
                            const std::map<std::string, release::File>& described,
                            const std::map<std::string, release::File>& files, bool packed) {
  const bool same = std::equal(described.begin(), described.end(), files.begin(), files.end(),
                               [packed](const auto& a, const auto& b) {
                                 return a.first == b.first && a.second.Size == b.second.Size &&
                                        (!packed || a.second.SHA256 == b.second.SHA256);
                               });
  if (!same) return Fail("bundle.json does not describe the files in " + source);
  return {};
}

}  // namespace

Result<std::string> KeyDirFor(const std::string& dir, const std::string& keys) {
  if (!keys.empty()) return keys;
  return DefaultKeyDir(dir);
}

Result<InitResult> Init(const std::string& dir, const std::string& keys) {
  auto key_dir = KeyDirFor(dir, keys);
  if (!key_dir) return Fail(key_dir.error());
  auto root = Repository::Init(dir, *key_dir);
  if (!root) return Fail(root.error());
  return InitResult{std::move(*root), std::move(*key_dir)};
}

Status AddGame(const std::string& dir, const std::string& keys, const GameRelease& game,
               const std::string& source) {
  const std::string product = release::GameProduct(game.environment);
  auto build = ReadBuild(source, game.version, game.sequence);
  if (!build) return Fail(build.error());
  build->manifest.Environment = release::EnvironmentName(game.environment);
  build->manifest.Entry = game.entry;
  if (!game.platform.empty()) build->manifest.Platform = game.platform;
  build->manifest.Archive =
      release::GameArchiveTarget(product, game.version, build->manifest.Platform);
  return PublishBuild(dir, keys, source, std::move(build->manifest), build->files, product, false);
}

bool IsShippedLauncher(const std::string& source) {
  return platform::Exists(path::Join(source, release::kBundleManifestName));
}

Status AddShippedLauncher(const std::string& dir, const std::string& keys,
                          const std::string& source, const std::string& version,
                          const std::string& sequence) {
  auto shipped = ReadShippedLauncher(source);
  if (!shipped) return Fail(shipped.error());
  if ((!version.empty() && version != shipped->manifest.Version) ||
      (!sequence.empty() && sequence != std::to_string(shipped->manifest.Sequence))) {
    return Fail("--version and --sequence must match the build's bundle.json (" +
                shipped->manifest.Version + ", " + std::to_string(shipped->manifest.Sequence) +
                ")");
  }
  const std::map<std::string, release::File> described = shipped->manifest.Files;
  // Refused before packing when names or sizes differ, after it when a digest does.
  if (auto listed = CheckBundleDescribes(source, described, ListedFiles(shipped->files), false);
      !listed) {
    return listed;
  }
  return PublishBuild(dir, keys, source, std::move(shipped->manifest), shipped->files,
                      std::string(release::kLauncherProduct), true,
                      [&](const std::map<std::string, release::File>& packed) {
                        return CheckBundleDescribes(source, described, packed, true);
                      });
}

Status AddLauncher(const std::string& dir, const std::string& keys, const std::string& source,
                   const std::string& version, int64_t sequence) {
  auto build = ReadBuild(source, version, sequence);
  if (!build) return Fail(build.error());
  build->manifest.Entry = release::LauncherEntry(build->manifest.Platform);
  build->manifest.Archive = release::LauncherArchiveTarget(version);
  return PublishBuild(dir, keys, source, std::move(build->manifest), build->files,
                      std::string(release::kLauncherProduct), true);
}

Status Refresh(const std::string& dir, const std::string& keys, int expires_days) {
  auto key_dir = KeyDirFor(dir, keys);
  if (!key_dir) return Fail(key_dir.error());
  auto repo = Repository::Open(dir, *key_dir, {kSnapshot, kTimestamp});
  if (!repo) return Fail(repo.error());
  return repo->Publish(false, expires_days);
}

Result<std::string> Rotate(const std::string& dir, const std::string& keys,
                           const std::vector<std::string>& roles) {
  auto key_dir = KeyDirFor(dir, keys);
  if (!key_dir) return Fail(key_dir.error());
  // The root key always signs the new root; an online key is needed unless it is replaced.
  std::vector<std::string> needed{kRoot};
  for (const char* online : {kTargets, kSnapshot, kTimestamp}) {
    if (std::find(roles.begin(), roles.end(), online) == roles.end()) needed.push_back(online);
  }
  auto repo = Repository::Open(dir, *key_dir, needed);
  if (!repo) return Fail(repo.error());
  if (auto rotated = repo->Rotate(roles); !rotated) return Fail(rotated.error());
  return *key_dir;
}

Status Serve(const std::string& dir, int port, const std::function<void(int)>& ready) {
  if (auto clean = CheckNoKeysInside(dir); !clean) return clean;
  const std::vector<std::string> served{std::string(release::kMetadataFolder),
                                        std::string(release::kTargetsFolder)};
  if (!ServeDirectory(dir, port, ready, served)) return Fail(kCannotServe);
  return {};
}

}  // namespace talmora::publish
