#include "update/engine_internal.h"
#include "update/install.h"

#include <filesystem>
#include <thread>

#include "base/path.h"
#include "base/random.h"
#include "base/hex.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "update/download.h"
#include "update/extract.h"
#include "update/verify.h"

namespace talmora::update {
namespace {

// A fresh, empty build directory; removed again unless the installation commits it.
class NewBuildDirectory {
 public:
  static Result<NewBuildDirectory> Create(const std::string& releases) {
    for (;;) {
      auto suffix = RandomBytes(8);
      if (!suffix) return Fail(suffix.error());
      std::string name = "build-" + HexEncode(*suffix);
      std::string full = path::Join(releases, name);
      auto made = platform::MakeNewDir(full, 0700);
      if (!made) return Fail(made.error());
      if (*made) return NewBuildDirectory(name, full);
    }
  }
  NewBuildDirectory(NewBuildDirectory&& other) noexcept
      : name_(std::move(other.name_)), path_(std::move(other.path_)), committed_(other.committed_) {
    other.committed_ = true;
  }
  ~NewBuildDirectory() {
    if (committed_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  void Commit() { committed_ = true; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  NewBuildDirectory(std::string name, std::string full) : name_(std::move(name)), path_(std::move(full)) {}
  std::string name_;
  std::string path_;
  bool committed_ = false;
};

std::optional<State> ReadAnyState(const std::string& file) {
  auto text = platform::ReadFile(file);
  if (!text) return std::nullopt;
  auto value = DecodeState(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<InstalledState> reuse(const Engine& engine, const release::Manifest& manifest) {
  if (launcherProduct(engine)) return std::nullopt;
  const std::string key = buildKey(manifest);
  const std::string& home = engine.Config.InstallDir;
  std::vector<InstalledState> candidates;
  if (auto text = platform::ReadFile(path::Join(path::Join(home, "builds"), key + ".json"))) {
    if (auto record = DecodeInstalled(*text)) candidates.push_back(std::move(*record));
  }
  for (const char* environment : {"prod", "qa", "dev"}) {
    if (auto found = ReadAnyState(statePathFor(home, false, environment))) {
      candidates.push_back(std::move(found->Current));
      if (found->Previous) candidates.push_back(std::move(*found->Previous));
    }
  }
  const std::string releases = path::Join(home, "releases");
  for (auto& candidate : candidates) {
    if (!validDirectory(candidate.Directory) || buildKey(candidate.Manifest) != key) continue;
    candidate.Manifest = manifest;
    if (verify(releases, candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

Status activate(const Engine& engine, const InstalledState& record, const std::optional<State>& old_state) {
  const std::string& home = engine.Config.InstallDir;
  if (!launcherProduct(engine)) {
    const std::string builds = path::Join(home, "builds");
    if (auto made = platform::MakeOwnDir(builds, 0700); !made) return made;
    if (auto written = platform::AtomicWrite(path::Join(builds, buildKey(record.Manifest) + ".json"),
                                             EncodeInstalled(record), 0600);
        !written) {
      return written;
    }
  }
  State fresh{record, std::nullopt};
  if (old_state && !old_state->Current.Directory.empty()) fresh.Previous = old_state->Current;
  const std::string file = engine.statePath();
  if (path::Dir(file) != home) {  // environments/<name>, both ours
    for (const std::string& directory : {path::Dir(path::Dir(file)), path::Dir(file)}) {
      if (auto made = platform::MakeOwnDir(directory, 0700); !made) return made;
    }
  }
  return platform::AtomicWrite(file, EncodeState(fresh), 0600);
}

Status installBuild(const Engine& engine, const Context& context, net::HttpClient& client,
                    const std::string& action, const SignedRelease& release,
                    const std::optional<State>& old_state) {
  const std::string& version = release.manifest.Version;
  if (action == "install") {
    if (auto found = reuse(engine, release.manifest)) {
      if (auto live = context.Err(); !live) return live;
      if (auto activated = activate(engine, *found, old_state); !activated) return activated;
      emit(engine, {Phase::kReady});
      say(engine, "Ready to play: " + version + " (reused installed build)");
      return {};
    }
  }
  emit(engine, {Phase::kDownloading});
  const std::string& home = engine.Config.InstallDir;
  const std::string archive =
      path::Join(path::Join(home, "downloads"), release.archive_digest + ".zip");
  const std::string url =
      targetURL(engine.Config.TargetsURL, release.manifest.Archive, release.archive_digest);
  auto notify = [&engine](const std::string& message) { say(engine, message); };
  if (auto downloaded = download(context, client, url, archive, release.archive_length, notify,
                                 release.archive_digest, engine.Progress, Flush::kByCaller);
      !downloaded) {
    return downloaded;
  }
  if (auto live = context.Err(); !live) return live;
  emit(engine, {Phase::kInstalling});
  say(engine, "Verifying and installing " + version + "...");
  // The verified archive goes to the disk while it is unpacked: unpacking is bound by the
  // processor, the flush by the disk. Both are done before anything names the new build.
  Status archive_flushed;
  std::jthread flusher([&] { archive_flushed = FlushArchive(archive); });
  auto directory = NewBuildDirectory::Create(path::Join(home, "releases"));
  if (!directory) return Fail(directory.error());
  if (auto extracted = extract(context, archive, directory->path(), release.manifest); !extracted) {
    return extracted;
  }
  flusher.join();
  if (!archive_flushed) return archive_flushed;
  if (auto live = context.Err(); !live) return live;
  directory->Commit();  // from here on a build record may name it, whatever happens
  if (auto activated = activate(engine, {directory->name(), release.manifest}, old_state);
      !activated) {
    return activated;
  }
  emit(engine, {Phase::kReady});
  say(engine, "Ready to play: " + version);
  return {};
}

}  // namespace talmora::update
