#include "update/install.h"
#include "update/engine_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <thread>
#include <variant>

#include "archive/chunk_index.h"
#include "archive/extract.h"
#include "base/hex.h"
#include "base/path.h"
#include "base/random.h"
#include "net/http_client.h"
#include "platform/atomic_write.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/tree.h"
#include "release/repository_layout.h"
#include "transfer/chunk_fetch.h"
#include "transfer/download.h"
#include "transfer/range_fetch.h"
#include "update/free_space.h"
#include "update/install_layout.h"
#include "update/local_files.h"
#include "update/verify.h"

namespace talmora::update {
namespace {

// A random build directory name; the caller makes sure nothing has it yet.
Result<std::string> RandomBuildName() {
  auto suffix = RandomBytes(8);
  if (!suffix) return Fail(suffix.error());
  return BuildDirectoryName(HexEncode(*suffix));
}

// A fresh, empty build directory; removed again unless the installation commits it.
class NewBuildDirectory {
 public:
  static Result<NewBuildDirectory> Create(const std::string& releases) {
    for (;;) {
      auto name = RandomBuildName();
      if (!name) return Fail(name.error());
      std::string full = path::Join(releases, *name);
      auto made = platform::MakeNewDir(full, 0700);
      if (!made) return Fail(made.error());
      if (*made) return NewBuildDirectory(std::move(*name), full);
    }
  }
  NewBuildDirectory(NewBuildDirectory&& other) noexcept
      : name_(std::move(other.name_)), path_(std::move(other.path_)), committed_(other.committed_) {
    other.committed_ = true;
  }
  ~NewBuildDirectory() {
    if (committed_) return;
    (void)platform::RemoveTree(path_);
  }
  void Commit() { committed_ = true; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  NewBuildDirectory(std::string name, std::string full)
      : name_(std::move(name)), path_(std::move(full)) {}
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

namespace {

// The game builds this installation knows of that may hold `key`'s content (unverified): its
// build record, then the current and previous build of every environment's state.
std::vector<InstalledState> KnownBuilds(const std::string& home, const std::string& key) {
  std::vector<InstalledState> candidates;
  if (auto text = platform::ReadFile(BuildRecordPath(home, key))) {
    if (auto record = DecodeInstalled(*text)) candidates.push_back(std::move(*record));
  }
  for (release::Environment environment : release::kEnvironments) {
    if (auto found = ReadAnyState(StatePathFor(home, Product::kGame, environment))) {
      candidates.push_back(std::move(found->Current));
      if (found->Previous) candidates.push_back(std::move(*found->Previous));
    }
  }
  return candidates;
}

}  // namespace

std::optional<InstalledState> reuse(const Engine& engine, const release::Manifest& manifest) {
  if (LauncherProduct(engine)) return std::nullopt;
  const std::string key = buildKey(manifest);
  const std::string& home = engine.Config.InstallDir;
  std::vector<InstalledState> candidates = KnownBuilds(home, key);
  const std::string releases = ReleasesDir(home);
  for (auto& candidate : candidates) {
    if (!validDirectory(candidate.Directory) || buildKey(candidate.Manifest) != key) continue;
    candidate.Manifest = manifest;
    if (verify(releases, candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

Status RecordBuild(const Engine& engine, const InstalledState& record) {
  if (LauncherProduct(engine)) return {};
  const std::string& home = engine.Config.InstallDir;
  if (auto made = platform::MakeOwnDir(BuildsDir(home), 0700); !made) return made;
  return platform::AtomicWrite(BuildRecordPath(home, buildKey(record.Manifest)),
                               EncodeInstalled(record), 0600);
}

Status MakeCurrent(const Engine& engine, const InstalledState& record,
                   const std::optional<State>& old_state) {
  const std::string& home = engine.Config.InstallDir;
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

Status activate(const Engine& engine, const InstalledState& record,
                const std::optional<State>& old_state) {
  if (auto recorded = RecordBuild(engine, record); !recorded) return recorded;
  return MakeCurrent(engine, record, old_state);
}

namespace {

// The folders of `relative` inside `top`, each made or accepted as a real folder of ours:
// MakeDirs would follow a link planted in there and make the rest elsewhere.
Status MakeFoldersBelow(const std::string& top, const std::string& relative) {
  if (relative == "." || relative.empty()) return {};
  if (auto above = MakeFoldersBelow(top, path::Dir(relative)); !above) return above;
  return platform::MakeOwnDir(path::Join(top, relative), 0700);
}

// The transfer reports what happened; what the user reads about it is said here. A stall leaves
// the bytes received for the next attempt, which is what the user needs to know.
Error WordTransferError(const Error& error) {
  if (Is(error, net::kStalled))
    return Wrap("download stalled; the next attempt resumes it: ", error);
  return error;
}

int64_t TotalSize(const release::Manifest& manifest) {
  int64_t total = 0;
  for (const auto& [name, file] : manifest.Files) total += file.Size;
  return total;
}

// The installed states whose builds may lend files to a new one.
std::vector<std::string> StateFiles(const Engine& engine) {
  const std::string& home = engine.Config.InstallDir;
  if (LauncherProduct(engine)) return {engine.statePath()};
  std::vector<std::string> files;
  for (release::Environment environment : release::kEnvironments) {
    files.push_back(StatePathFor(home, Product::kGame, environment));
  }
  return files;
}

std::string ArchivePath(const Engine& engine, const SignedRelease& release) {
  return update::ArchivePath(engine.Config.InstallDir, release.archive_digest);
}

// A transfer's progress as the user reads it, and as the window shows it.
transfer::ProgressSink DownloadProgress(const Listener& listener) {
  return {.step =
              [&listener](int64_t done, int64_t total) {
                say(listener, fmt::format("Downloading: {:.1f} / {:.1f} MiB",
                                          static_cast<double>(done) / 1048576.0,
                                          static_cast<double>(total) / 1048576.0));
                if (listener.Progress) listener.Progress(done, total);
              },
          .finished =
              [&listener](int64_t total) {
                if (listener.Progress) listener.Progress(total, total);
              }};
}

std::string ArchiveUrl(const Engine& engine, const SignedRelease& release) {
  return targetURL(engine.Config.TargetsURL, release.manifest.Archive, release.archive_digest);
}

Status Finish(const Engine& engine, const Listener& listener, const std::string& name,
              const SignedRelease& release, const std::optional<State>& old_state) {
  if (auto activated = activate(engine, {name, release.manifest}, old_state); !activated) {
    return activated;
  }
  emit(listener, {Phase::kReady});
  say(listener, "Ready to play: " + release.manifest.Version);
  return {};
}

// The whole archive into "downloads", then unpacked into a fresh build directory.
Status InstallFromArchive(const Engine& engine, const Listener& listener, const Context& context,
                          net::HttpClient& client, const SignedRelease& release,
                          const std::optional<State>& old_state) {
  const std::string& home = engine.Config.InstallDir;
  const std::string archive = ArchivePath(engine, release);
  int64_t present = 0;
  if (auto file = platform::OpenFile(
          archive, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait)) {
    if (auto info = platform::Stat(file->get(), archive); info && info->regular)
      present = info->size;
  }
  const int64_t archive_left =
      present < release.archive_length ? release.archive_length - present : 0;
  if (auto room = EnoughSpace(home, archive_left + TotalSize(release.manifest)); !room) return room;
  if (auto downloaded = transfer::download(context, client, ArchiveUrl(engine, release), archive,
                                           release.archive_length, release.archive_digest,
                                           DownloadProgress(listener), transfer::Flush::kByCaller);
      !downloaded) {
    return Fail(WordTransferError(downloaded.error()));
  }
  if (auto live = context.Err(); !live) return live;
  emit(listener, {Phase::kInstalling});
  say(listener, "Verifying and installing " + release.manifest.Version + "...");
  // The verified archive goes to the disk while it is unpacked: unpacking is bound by the
  // processor, the flush by the disk. Both are done before anything names the new build.
  Status archive_flushed;
  std::jthread flusher([&] { archive_flushed = transfer::FlushArchive(archive); });
  auto directory = NewBuildDirectory::Create(ReleasesDir(home));
  if (!directory) return Fail(directory.error());
  if (auto extracted = archive::extract(context, archive, directory->path(), release.manifest);
      !extracted) {
    return extracted;
  }
  flusher.join();
  if (!archive_flushed) return archive_flushed;
  if (auto live = context.Err(); !live) return live;
  directory->Commit();  // from here on a build record may name it, whatever happens
  return Finish(engine, listener, directory->name(), release, old_state);
}

// A build directory name that nothing in `releases` has.
Result<std::string> FreshBuildName(const std::string& releases) {
  for (;;) {
    auto name = RandomBuildName();
    if (!name || !platform::Exists(path::Join(releases, *name))) return name;
  }
}

// The unfinished directory becomes the build `name`: made durable, then renamed.
Status CommitUnfinished(const std::string& releases, const std::string& unfinished,
                        const std::string& name) {
  auto handle = platform::OpenFile(
      unfinished, platform::Open::kRead | platform::Open::kDirectory | platform::Open::kNoFollow);
  if (!handle) return Fail(handle.error());
  if (auto synced = platform::SyncFileSystem(handle->get(), unfinished); !synced) return synced;
  return platform::Replace(unfinished, path::Join(releases, name));
}

// The whole archive instead of ranges: it lies complete in "downloads" (unpacking it costs no
// network; `reason` empty) or the server does not answer ranges (`reason` says how, in a line).
struct WholeArchive {
  std::string reason;
};

// How the files that must come from the network arrive: by range, through the map of the signed
// archive, or as the whole archive.
using TransferChoice = std::variant<archive::ArchiveMap, WholeArchive>;

Result<TransferChoice> ChooseTransfer(const Engine& engine, const Context& context,
                                      net::HttpClient& client, const SignedRelease& release) {
  const std::string archive = ArchivePath(engine, release);
  if (auto file = platform::OpenFile(
          archive, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait)) {
    if (auto info = platform::Stat(file->get(), archive);
        info && info->regular && info->size == release.archive_length) {
      return WholeArchive{};
    }
  }
  auto map = transfer::ReadArchiveMap(context, client, ArchiveUrl(engine, release),
                                      release.archive_length, release.manifest);
  if (!map && Is(map.error(), transfer::kRangesIgnored)) {
    return WholeArchive{map.error().message()};
  }
  if (!map) return Fail(WordTransferError(map.error()));
  return std::move(*map);
}

// One install by range: keeps what the unfinished directory of an earlier attempt verified,
// copies what another build has, fetches the rest by range from the signed archive, and commits.
// How the network part travels is decided once, when it is first needed: before anything is
// copied when some file has no local source, else only when a planned copy does not verify.
class RangeInstall {
 public:
  RangeInstall(const Engine& engine, const Listener& listener, const Context& context,
               net::HttpClient& client, const SignedRelease& release,
               const std::optional<State>& old_state)
      : engine_(engine),
        listener_(listener),
        context_(context),
        client_(client),
        release_(release),
        manifest_(release.manifest),
        old_state_(old_state),
        releases_(ReleasesDir(engine.Config.InstallDir)),
        unfinished_(path::Join(releases_, UnfinishedName(buildKey(manifest_)))) {}

  Status Run() {
    if (auto planned = Plan(); !planned) return planned;
    if (auto placed = CopyAndChoose(); !placed) return placed;
    if (choice_) {
      if (auto* whole = std::get_if<WholeArchive>(&*choice_)) return InstallWholeInstead(*whole);
    }
    if (!to_fetch_.empty()) {
      const auto& map = std::get<archive::ArchiveMap>(*choice_);
      if (auto chunked = FetchChunked(map); !chunked) return chunked;
    }
    if (!to_fetch_.empty()) {
      if (auto fetched = Fetch(std::get<archive::ArchiveMap>(*choice_)); !fetched) return fetched;
    }
    return Commit();
  }

 private:
  // What an earlier attempt left that is no file of this build goes first: a link in there must
  // not lead the checks of the plan to a file elsewhere. Then what is on disk, and the room.
  Status Plan() {
    if (platform::Exists(unfinished_)) {
      if (auto own = platform::MakeOwnDir(unfinished_, 0700); !own) return own;
      if (auto cleaned = CleanUnfinished(unfinished_, manifest_); !cleaned) return cleaned;
    }
    plan_ = PlanLocalFiles(releases_, unfinished_, manifest_, StateFiles(engine_));
    stamps_ = plan_.stamps;
    return EnoughSpace(engine_.Config.InstallDir, plan_.bytes_to_write);
  }

  bool NetworkNeeded() const {
    return std::ranges::any_of(plan_.to_write, [this](const std::string& name) {
      auto sources = plan_.sources.find(name);
      return sources == plan_.sources.end() || sources->second.empty();
    });
  }

  // Copies what other builds have and makes the choice whenever something is left for the
  // network. A whole archive chosen before the copies makes them needless.
  Status CopyAndChoose() {
    if (NetworkNeeded()) {
      if (auto chosen = Choose(); !chosen) return chosen;
      if (std::holds_alternative<WholeArchive>(*choice_)) return {};
    }
    if (auto made = platform::MakeOwnDir(unfinished_, 0700); !made) return made;
    if (auto copied = CopyLocal(); !copied) return copied;
    if (!to_fetch_.empty()) return Choose();
    return {};
  }

  Status Choose() {
    if (choice_) return {};
    auto choice = ChooseTransfer(engine_, context_, client_, release_);
    if (!choice) return Fail(choice.error());
    choice_ = std::move(*choice);
    return {};
  }

  // The whole archive after all: an attempt of this build left unfinished will not be needed
  // once the build is in place.
  Status InstallWholeInstead(const WholeArchive& whole) {
    if (!whole.reason.empty()) say(listener_, "Fetching the whole archive: " + whole.reason);
    if (auto installed =
            InstallFromArchive(engine_, listener_, context_, client_, release_, old_state_);
        !installed) {
      return installed;
    }
    (void)platform::RemoveTree(unfinished_);
    return {};
  }

  // A whole file from another build is better than the rest of a partial one from the network.
  Status CopyLocal() {
    for (const auto& name : plan_.to_write) {
      if (auto live = context_.Err(); !live) return live;
      bool placed = false;
      const platform::Permissions mode = name == manifest_.Entry ? 0700 : 0600;
      for (const auto& source : plan_.sources[name]) {
        platform::FileInfo stamp;
        auto copy = CopyVerified(releases_, source, path::Join(unfinished_, name),
                                 manifest_.Files.at(name), mode, &stamp);
        if (!copy) return Fail(copy.error());
        if ((placed = *copy)) {
          stamps_[name] = stamp;
          break;
        }
      }
      if (placed) {
        copied_.push_back(name);
      } else {
        to_fetch_.insert(name);
      }
    }
    return {};
  }

  // The large files to fetch that a local file of the same path may lend chunks to (one in
  // another build, or this file as an earlier attempt left it), with those files.
  std::map<std::string, std::vector<std::string>> ChunkCandidates() const {
    std::map<std::string, std::vector<std::string>> candidates;
    for (const auto& name : to_fetch_) {
      if (manifest_.Files.at(name).Size < archive::kMinChunkedFileSize) continue;
      auto sources = ChunkSources(releases_, unfinished_, name, StateFiles(engine_));
      if (sources.empty() && !platform::Exists(path::Join(unfinished_, name))) continue;
      candidates.emplace(name, std::move(sources));
    }
    return candidates;
  }

  // The release's chunk index, read through its signed length and digest and checked against
  // the manifest and the archive; or why it cannot serve, in a line.
  Result<archive::ChunkIndex> ReadChunkIndex(const archive::ArchiveMap& map) {
    if (release_.index_digest.empty()) return Fail("the release has no chunk index");
    if (release_.index_length > archive::kMaxChunkIndexBytes) {
      return Fail("the chunk index is larger than " + std::to_string(archive::kMaxChunkIndexBytes) +
                  " bytes");
    }
    const std::string& home = engine_.Config.InstallDir;
    if (auto made = platform::MakeOwnDir(DownloadsDir(home), 0700); !made)
      return Fail(made.error());
    const std::string file = path::Join(DownloadsDir(home), release_.index_digest + ".chunks");
    const std::string url =
        targetURL(engine_.Config.TargetsURL, release::ChunkIndexTarget(manifest_.Archive),
                  release_.index_digest);
    if (auto downloaded = transfer::download(context_, client_, url, file, release_.index_length,
                                             release_.index_digest, {});
        !downloaded) {
      return Fail(Wrap("the chunk index did not download: ", downloaded.error()));
    }
    auto bytes = platform::ReadRegularFile(file, archive::kMaxChunkIndexBytes,
                                           Error("the chunk index is too large"));
    if (!bytes) return Fail(bytes.error());
    auto index = archive::DecodeChunkIndex(*bytes, manifest_);
    if (!index) return Fail(index.error());
    if (auto inside = archive::CheckChunksInEntries(*index, map); !inside) {
      return Fail(inside.error());
    }
    return index;
  }

  // Large files rebuilt chunk by chunk: what local files have is copied, only the compressed
  // bytes of the other chunks are fetched. Whatever keeps a file from this (no index, an index
  // that fails, a server that stops answering ranges) leaves it to the file-level fetch, with
  // one line saying why.
  Status FetchChunked(const archive::ArchiveMap& map) {
    const auto candidates = ChunkCandidates();
    if (candidates.empty()) return {};
    auto index = ReadChunkIndex(map);
    if (!index) {
      if (auto live = context_.Err(); !live) return live;
      say(listener_, "Fetching whole files: " + index.error().message());
      return {};
    }
    struct Planned {
      std::string name;
      transfer::ChunkRebuild rebuild;
      transfer::LocalChunks local;
    };
    std::vector<Planned> planned;
    int64_t to_fetch_bytes = 0;
    for (const auto& [name, sources] : candidates) {
      const archive::ChunkedFile* file = index->Find(name);
      if (file == nullptr) continue;
      const auto entry = std::ranges::find(map.entries, name, &archive::MappedEntry::name);
      const std::string target = path::Join(unfinished_, name);
      if (auto made = MakeFoldersBelow(unfinished_, path::Dir(name)); !made) return made;
      transfer::ChunkRebuild rebuild{ArchiveUrl(engine_, release_),
                                     release_.archive_length,
                                     &*entry,
                                     file,
                                     index->params,
                                     target,
                                     sources,
                                     releases_};
      auto local = transfer::ReuseLocalChunks(context_, rebuild);
      if (!local) return Fail(local.error());
      to_fetch_bytes += local->missing_bytes;
      planned.push_back({name, std::move(rebuild), std::move(*local)});
    }
    if (planned.empty()) return {};
    const transfer::ProgressSink progress = DownloadProgress(listener_);
    transfer::ProgressReporter reporter(to_fetch_bytes, progress);
    // Counted over the files rebuilt: one left to the file-level fetch counts there.
    int fetched = 0, total = 0, reused = 0, rebuilt = 0;
    int64_t bytes = 0;
    for (const Planned& file : planned) {
      const release::File& signed_file = manifest_.Files.at(file.name);
      auto outcome =
          transfer::FetchMissingChunks(context_, client_, file.rebuild, file.local, signed_file,
                                       [&reporter](int64_t count) { reporter.Advance(count); });
      if (!outcome && Is(outcome.error(), transfer::kRangesIgnored)) {
        say(listener_, "Fetching whole files: " + outcome.error().message());
        break;
      }
      if (!outcome) return Fail(WordTransferError(outcome.error()));
      fetched += outcome->fetched;
      total += static_cast<int>(file.rebuild.file->chunks.size());
      reused += file.local.kept + file.local.copied;
      bytes += outcome->bytes_fetched;
      stamps_[file.name] = outcome->stamp;
      to_fetch_.erase(file.name);
      ++fetched_;
      ++rebuilt;
    }
    reporter.Finish();
    if (rebuilt == 0) return {};
    say(listener_, fmt::format("Chunks fetched: {} of {} ({:.1f} MiB), reused: {}", fetched, total,
                               static_cast<double>(bytes) / 1048576.0, reused));
    return {};
  }

  Status Fetch(const archive::ArchiveMap& map) {
    transfer::EntryFetch fetch;
    fetch.url = ArchiveUrl(engine_, release_);
    fetch.length = release_.archive_length;
    fetch.digest = release_.archive_digest;
    fetch.manifest = &manifest_;
    fetch.directory = unfinished_;
    fetch.needed = to_fetch_;
    for (const auto& [name, bytes] : plan_.partial) {
      if (to_fetch_.contains(name)) fetch.partial[name] = bytes;
    }
    fetch.whole_archive = fetch.partial.empty() && to_fetch_.size() == manifest_.Files.size();
    const transfer::ProgressSink progress = DownloadProgress(listener_);
    transfer::ProgressReporter reporter(transfer::PlannedBytes(map, fetch), progress);
    auto outcome = transfer::FetchEntries(context_, client_, map, fetch,
                                          [&reporter](int64_t bytes) { reporter.Advance(bytes); });
    if (!outcome) return Fail(WordTransferError(outcome.error()));
    reporter.Finish();
    fetched_ += outcome->files;
    for (const auto& [name, stamp] : outcome->stamps) stamps_[name] = stamp;
    return {};
  }

  Status Commit() {
    say(listener_, fmt::format("Files fetched: {}, copied: {}, kept: {}", fetched_, copied_.size(),
                               plan_.kept.size()));
    if (static_cast<size_t>(fetched_) + copied_.size() + plan_.kept.size() !=
        manifest_.Files.size()) {
      return Fail("ZIP is missing signed files");
    }
    if (auto live = context_.Err(); !live) return live;
    emit(listener_, {Phase::kInstalling});
    say(listener_, "Verifying and installing " + manifest_.Version + "...");
    // Every file verified when it was kept, copied or fetched; another program may have written
    // to it since, while the rest downloaded. What changed is hashed again.
    if (auto unchanged = CheckUnchanged(context_, unfinished_, manifest_, stamps_); !unchanged) {
      return unchanged;
    }
    if (auto sealed = SealModes(unfinished_, manifest_); !sealed) return sealed;
    // The record names the build before the rename gives it that name: from the rename on,
    // whatever fails or kills us, the next run finds the verified build through the record
    // instead of fetching it again. Until then it is the unfinished directory, which the next
    // run keeps; a record that names nothing is passed over.
    auto name = FreshBuildName(releases_);
    if (!name) return Fail(name.error());
    const InstalledState record{*name, manifest_};
    if (auto recorded = RecordBuild(engine_, record); !recorded) return recorded;
    if (auto committed = CommitUnfinished(releases_, unfinished_, *name); !committed) {
      return committed;
    }
    if (auto current = MakeCurrent(engine_, record, old_state_); !current) return current;
    emit(listener_, {Phase::kReady});
    say(listener_, "Ready to play: " + manifest_.Version);
    return {};
  }

  const Engine& engine_;
  const Listener& listener_;
  const Context& context_;
  net::HttpClient& client_;
  const SignedRelease& release_;
  const release::Manifest& manifest_;
  const std::optional<State>& old_state_;
  const std::string releases_;
  const std::string unfinished_;
  LocalPlan plan_;
  std::map<std::string, platform::FileInfo> stamps_;  // every file as it verified
  // Decided once, when first needed; empty while nothing had to come from the network.
  std::optional<TransferChoice> choice_;
  std::vector<std::string> copied_;
  std::set<std::string> to_fetch_;
  int fetched_ = 0;
};

}  // namespace

namespace {

// The bytes of the release archive in "downloads", up to its signed length.
int64_t KeptArchive(const Engine& engine, const SignedRelease& release) {
  const std::string archive = ArchivePath(engine, release);
  auto file = platform::OpenFile(
      archive, platform::Open::kRead | platform::Open::kNoFollow | platform::Open::kNoWait);
  if (!file) return 0;
  auto info = platform::Stat(file->get(), archive);
  return info && info->regular ? std::min(info->size, release.archive_length) : 0;
}

}  // namespace

int64_t KeptBytes(const Engine& engine, const SignedRelease& release) {
  if (LauncherProduct(engine) || engine.Config.Transfer == config::TransferMode::kArchive) {
    return KeptArchive(engine, release);
  }
  const std::string unfinished =
      path::Join(ReleasesDir(engine.Config.InstallDir), UnfinishedName(buildKey(release.manifest)));
  int64_t kept = 0;
  // An unreadable or missing folder keeps nothing; what was counted before an error stays.
  (void)platform::WalkTree(unfinished, [&](const platform::TreeEntry& entry) {
    if (entry.kind == platform::Directory::Kind::kFile) {
      kept += platform::RegularFileSize(path::Join(unfinished, entry.relative)).value_or(0);
    }
    return true;
  });
  return kept;
}

namespace {

// A build of this content named by a record or an installed state, there on disk (unverified).
bool SameContentOnDisk(const Engine& engine, const release::Manifest& manifest) {
  if (LauncherProduct(engine)) return false;
  const std::string key = buildKey(manifest);
  const std::string& home = engine.Config.InstallDir;
  const std::vector<InstalledState> candidates = KnownBuilds(home, key);
  return std::ranges::any_of(candidates, [&](const InstalledState& candidate) {
    return validDirectory(candidate.Directory) && buildKey(candidate.Manifest) == key &&
           platform::Directory::Open(path::Join(ReleasesDir(home), candidate.Directory));
  });
}

}  // namespace

Result<int64_t> FetchSize(const Engine& engine, const Context& context, net::HttpClient& client,
                          const SignedRelease& release) {
  if (SameContentOnDisk(engine, release.manifest)) return 0;
  const int64_t whole = release.archive_length - KeptArchive(engine, release);
  if (LauncherProduct(engine) || engine.Config.Transfer == config::TransferMode::kArchive) {
    return whole;
  }
  const release::Manifest& manifest = release.manifest;
  const std::string releases = ReleasesDir(engine.Config.InstallDir);
  const LocalPlan plan =
      EstimateLocalFiles(releases, path::Join(releases, UnfinishedName(buildKey(manifest))),
                         manifest, StateFiles(engine));
  transfer::EntryFetch fetch;
  fetch.url = ArchiveUrl(engine, release);
  fetch.length = release.archive_length;
  fetch.digest = release.archive_digest;
  fetch.manifest = &manifest;
  for (const auto& name : plan.to_write) {
    auto sources = plan.sources.find(name);
    if (sources != plan.sources.end() && !sources->second.empty()) continue;
    fetch.needed.insert(name);
    if (auto partial = plan.partial.find(name); partial != plan.partial.end()) {
      fetch.partial.insert(*partial);
    }
  }
  if (fetch.needed.empty()) return 0;
  if (whole == 0) return 0;  // the whole archive lies in "downloads": unpacked, not fetched
  auto map = transfer::ReadArchiveMap(context, client, ArchiveUrl(engine, release),
                                      release.archive_length, manifest);
  if (!map) {
    if (auto live = context.Err(); !live) return Fail(live.error());
    return whole;
  }
  fetch.whole_archive = fetch.partial.empty() && fetch.needed.size() == manifest.Files.size();
  return transfer::PlannedBytes(*map, fetch);
}

Status InstallBuild(const Engine& engine, const Listener& listener, const Context& context,
                    net::HttpClient& client, Action action, const SignedRelease& release,
                    const std::optional<State>& old_state) {
  const std::string& version = release.manifest.Version;
  if (action == Action::kInstall) {
    if (auto found = reuse(engine, release.manifest)) {
      if (auto live = context.Err(); !live) return live;
      if (auto activated = activate(engine, *found, old_state); !activated) return activated;
      emit(listener, {Phase::kReady});
      say(listener, "Ready to play: " + version + " (reused installed build)");
      return {};
    }
  }
  emit(listener, {Phase::kDownloading});
  // The launcher's own builds are two files that change together: nothing to save by range.
  if (LauncherProduct(engine) || engine.Config.Transfer == config::TransferMode::kArchive) {
    return InstallFromArchive(engine, listener, context, client, release, old_state);
  }
  return RangeInstall(engine, listener, context, client, release, old_state).Run();
}

}  // namespace talmora::update
