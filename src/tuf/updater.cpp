/*
 * Walks a TUF repository's signed metadata from the root down and uses the result to find and
 * verify downloads. Refresh runs root, timestamp, snapshot and top-level targets in that order;
 * each step hands its bytes to trusted_, from which the next one reads versions, lengths and
 * naming rules. Fetched metadata is written to the local directory only once trusted_ has accepted
 * it. GetTargetInfo refreshes first when needed, then searches the delegations, loading further
 * roles on demand. The description it returns feeds FindCachedTarget and DownloadTarget, which
 * check length and hashes against it.
 */
#include "tuf/updater.h"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "base/path.h"
#include "base/quote.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/staged_file.h"
#include "release/repository_layout.h"
#include "tuf/errors.h"
#include "tuf/hashes.h"

namespace talmora::tuf {
namespace {

// Strips all trailing slashes so that the URL builders can add exactly one: "repo//" becomes
// "repo".
std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Tells LoadRoot whether a new root changed who may sign a role or how many signatures it takes.
bool SameRole(const RoleKeys& a, const RoleKeys& b) {
  return a.keyids == b.keyids && a.threshold == b.threshold;
}

}  // namespace

// Different names stay different because the percent sign is encoded too: "a/b" becomes "a%2Fb",
// while a literal "a%2Fb" becomes "a%252Fb".
std::string QuoteName(const std::string& name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because the shift and mask below index kDigits: byte 0xC3 gives 12 and 3, hence
  // "%C3". A negative char would give a negative index.
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xf]);
    }
  }
  // "." and ".." are not file names of their own.
  if (out == "." || out == "..") return out == "." ? "%2E" : "%2E%2E";
  return out;
}

Result<Updater> Updater::Create(UpdaterConfig config, Fetcher& fetcher,
                                std::optional<std::string> trusted_root,
                                std::time_t reference_time) {
  config.metadata_base_url = TrimSlash(config.metadata_base_url);
  config.targets_base_url = TrimSlash(config.targets_base_url);
  auto cached = platform::ReadFile(path::Join(config.metadata_dir, release::MetadataName(kRoot)));
  if (!trusted_root) {
    // With no provisioned root the cached one is the only anchor, so a missing or invalid cache is
    // fatal here, while further down it is passed over.
    if (!cached) return Fail(cached.error());
    auto trusted = TrustedMetadataSet::Create(*cached, reference_time);
    if (!trusted) return Fail(Wrap("trusted root: ", trusted.error()));
    return Updater(std::move(config), fetcher, std::move(*trusted), std::move(*cached));
  }
  auto provisioned = TrustedMetadataSet::Create(*trusted_root, reference_time);
  if (!provisioned) return Fail(Wrap("trusted root: ", provisioned.error()));
  // Every root in the cache was verified and persisted by an earlier run. Starting from an older
  // provisioned root instead would let a key that was rotated away sign a different successor,
  // so the newer of the two is the anchor. A cache that is not a root signed by its own
  // threshold proves nothing and is ignored; it is replaced after the next refresh.
  if (cached) {
    auto learned = TrustedMetadataSet::Create(*cached, reference_time);
    // Strictly greater: with both at version 5 the provisioned root is used, while a cached 6
    // against a provisioned 5 picks the cache. The raw bytes travel with the chosen root because
    // LoadRoot compares them with the file on disk.
    if (learned && learned->root().signed_.version > provisioned->root().signed_.version) {
      return Updater(std::move(config), fetcher, std::move(*learned), std::move(*cached));
    }
  }
  return Updater(std::move(config), fetcher, std::move(*provisioned), std::move(*trusted_root));
}

// Any read failure counts as "nothing cached", so callers carry on as if the file were absent.
std::optional<std::string> Updater::ReadLocal(const std::string& name) const {
  auto bytes = platform::ReadFile(path::Join(config_.metadata_dir, name));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Callers pass only bytes that trusted_ has accepted. Mode 0600 limits the file to its owner.
Status Updater::Persist(const std::string& name, std::string_view bytes) const {
  return platform::AtomicWrite(path::Join(config_.metadata_dir, name), bytes, 0600);
}

std::string Updater::MetadataUrl(const std::string& name) const {
  return config_.metadata_base_url + "/" + name;
}

Status Updater::Refresh() {
  // The order is fixed: the timestamp describes the snapshot and the snapshot describes the
  // targets, so no step can run before the one ahead of it. The first failure ends the refresh.
  for (auto step : {&Updater::LoadRoot, &Updater::LoadTimestamp, &Updater::LoadSnapshot}) {
    if (auto done = (this->*step)(); !done) return done;
  }
  auto targets = LoadTargets(kTargets, kRoot);
  if (!targets) return Fail(targets.error());
  // Set only after all four steps, so after a failed refresh GetTargetInfo tries again.
  refreshed_ = true;
  return {};
}

Status Updater::LoadRoot() {
  // A copy, not a reference: UpdateRoot below changes the trusted root, and the role comparison at
  // the end needs the one this run started from.
  const Root initial = trusted_->root().signed_;
  const std::string root_name = release::MetadataName(kRoot);
  const int64_t lower = initial.version + 1;
  // Exclusive bound. Starting from version 3 with a limit of 256 rotations, versions 4 to 259 are
  // tried.
  const int64_t upper = lower + config_.max_root_rotations;
  for (int64_t version = lower; version < upper; ++version) {
    auto bytes = fetcher_->FetchBytes(MetadataUrl(release::VersionedMetadataName(version, kRoot)),
                                      config_.root_max_length);
    if (!bytes) {
      // Roots are numbered without gaps, so the first missing version means the newest one is
      // already trusted. Other fetch errors must not pass for that and end the refresh.
      if (Is(bytes.error(), kRemoteFileMissing)) break;
      return Fail(bytes.error());
    }
    if (auto updated = trusted_->UpdateRoot(*bytes); !updated) return updated;
    // Saved after each step, so a run interrupted midway resumes from the last root it verified.
    if (auto persisted = Persist(root_name, *bytes); !persisted) return persisted;
    root_bytes_ = std::move(*bytes);
  }
  // The cache holds the root it was verified against, whichever root the run started from.
  if (ReadLocal(root_name) != root_bytes_) {
    // Reached when the loop found no newer root and the file is absent or differs, as on a first
    // run with a provisioned root. After a rotation the loop has already written these bytes.
    if (auto persisted = Persist(root_name, root_bytes_); !persisted) return persisted;
  }
  // After a rotation of the timestamp or snapshot keys the cached copies, possibly fast-forwarded
  // by an attacker who held the old keys, must not keep newer legitimate metadata out.
  const Root& current = trusted_->root().signed_;
  if (!SameRole(initial.roles.at(kTimestamp), current.roles.at(kTimestamp)) ||
      !SameRole(initial.roles.at(kSnapshot), current.roles.at(kSnapshot))) {
    // A change to either role drops both files. This has to come before LoadTimestamp and
    // LoadSnapshot, which try their cached copies first.
    for (const char* role : {kTimestamp, kSnapshot}) {
      const std::string name = release::MetadataName(role);
      if (auto removed = platform::RemoveFile(path::Join(config_.metadata_dir, name)); !removed) {
        return removed;
      }
    }
  }
  return {};
}

Status Updater::LoadTimestamp() {
  const std::string name = release::MetadataName(kTimestamp);
  if (auto local = ReadLocal(name)) {
    // A bad or expired cached copy is no reason to stop: the repository has the real one.
    (void)trusted_->UpdateTimestamp(*local);
  }
  // The timestamp is the entry point: no signed metadata gives its version or length, so it has a
  // fixed name and a configured size limit.
  auto bytes = fetcher_->FetchBytes(MetadataUrl(name), config_.timestamp_max_length);
  if (!bytes) return Fail(bytes.error());
  if (auto updated = trusted_->UpdateTimestamp(*bytes); !updated) {
    // The version already trusted is the repository's current one, so there is nothing to store.
    if (Is(updated.error(), kEqualVersion)) return {};
    return updated;
  }
  return Persist(name, *bytes);
}

Status Updater::LoadSnapshot() {
  const std::string local_name = release::MetadataName(kSnapshot);
  if (auto local = ReadLocal(local_name)) {
    // True marks bytes from the cache, false below marks fetched ones. An accepted cached snapshot
    // saves the download.
    if (trusted_->UpdateSnapshot(*local, true)) return {};
  }
  if (!trusted_->timestamp()) return Fail("cannot update snapshot before timestamp");
  const MetaFile& described = trusted_->timestamp()->signed_.snapshot_meta;
  // The signed length caps the download when the timestamp states one; otherwise the configured
  // limit does.
  const int64_t max_length = described.length.value_or(config_.snapshot_max_length);
  // Only the remote name carries the version. The local name stays plain, so a newer snapshot
  // overwrites the older one.
  const std::string name = trusted_->root().signed_.consistent_snapshot
                               ? release::VersionedMetadataName(described.version, kSnapshot)
                               : local_name;
  auto bytes = fetcher_->FetchBytes(MetadataUrl(name), max_length);
  if (!bytes) return Fail(bytes.error());
  if (auto updated = trusted_->UpdateSnapshot(*bytes, false); !updated) return updated;
  return Persist(local_name, *bytes);
}

Result<const Metadata<Targets>*> Updater::LoadTargets(const std::string& role,
                                                      const std::string& parent) {
  // A role loaded earlier by this updater is returned as it is, without touching disk or network.
  if (const auto* loaded = trusted_->targets(role)) return loaded;
  const std::string local_name = release::MetadataName(QuoteName(role));
  if (auto local = ReadLocal(local_name)) {
    if (trusted_->UpdateDelegatedTargets(*local, role, parent)) return trusted_->targets(role);
  }
  if (!trusted_->snapshot()) return Fail("cannot load targets before snapshot");
  const auto& meta = trusted_->snapshot()->signed_.meta;
  // The snapshot lists roles under their raw names, so the lookup must not quote; quoting is for
  // file names and URLs.
  auto described = meta.find(release::MetadataName(role));
  if (described == meta.end()) {
    return Fail("snapshot does not contain information for " + Quote(role));
  }
  const int64_t max_length = described->second.length.value_or(config_.targets_max_length);
  const std::string name =
      trusted_->root().signed_.consistent_snapshot
          ? release::VersionedMetadataName(described->second.version, QuoteName(role))
          : local_name;
  auto bytes = fetcher_->FetchBytes(MetadataUrl(name), max_length);
  if (!bytes) return Fail(bytes.error());
  if (auto updated = trusted_->UpdateDelegatedTargets(*bytes, role, parent); !updated) {
    return Fail(updated.error());
  }
  if (auto persisted = Persist(local_name, *bytes); !persisted) return Fail(persisted.error());
  return trusted_->targets(role);
}

Result<std::optional<TargetFile>> Updater::GetTargetInfo(const std::string& target_path) {
  if (!refreshed_) {
    if (auto refreshed = Refresh(); !refreshed) return Fail(refreshed.error());
  }
  // Pre-order depth-first search through the delegations, most trusted first.
  std::vector<std::pair<std::string, std::string>> to_visit{{kTargets, kRoot}};
  // Keyed by role and parent together, so a role reached through two parents counts as two visits,
  // while a cycle back to the same pair is skipped.
  std::set<std::pair<std::string, std::string>> visited;
  // Counts visited roles, the top-level targets included: a limit of 32 leaves 31 delegated
  // visits. Running out ends the search with the same empty answer as an unlisted target.
  int64_t budget = config_.max_delegations;
  while (budget > 0 && !to_visit.empty()) {
    // Copies the pair, since pop_back destroys the element it came from.
    auto [role, parent] = to_visit.back();
    to_visit.pop_back();
    if (visited.contains({role, parent})) continue;
    auto targets = LoadTargets(role, parent);
    if (!targets) return Fail(targets.error());
    const Targets& signed_targets = (*targets)->signed_;
    if (auto found = signed_targets.Find(target_path)) return found;
    visited.insert({role, parent});
    --budget;
    if (!signed_targets.delegations) continue;
    std::vector<std::pair<std::string, std::string>> children;
    for (const auto& delegated : signed_targets.delegations->roles) {
      if (!delegated.IsDelegatedPath(target_path)) continue;
      children.emplace_back(delegated.name, role);
      // A terminating role ends the search outside its own branch. If A, B (terminating) and C all
      // match, A and B are still visited, but C and everything pending from earlier levels are
      // dropped.
      if (delegated.terminating) {
        to_visit.clear();
        break;
      }
    }
    // Reversed because the stack is popped from the back: children A, B go in as B, A, so A and
    // its whole subtree are searched before B.
    to_visit.insert(to_visit.end(), children.rbegin(), children.rend());
  }
  return std::optional<TargetFile>{};
}

std::string Updater::LocalTargetPath(const TargetFile& target) const {
  // Quoting flattens the path into one file name, so "dir/app.zip" is stored as "dir%2Fapp.zip"
  // and needs no subdirectory.
  return path::Join(config_.targets_dir, QuoteName(target.path));
}

std::optional<std::string> Updater::FindCachedTarget(const TargetFile& target) const {
  std::string local = LocalTargetPath(target);
  auto file = platform::OpenFile(local, platform::Open::kRead);
  // As with each other failure here, an unreadable file just means "not cached", which leaves the
  // caller to download it.
  if (!file) return std::nullopt;
  auto hasher = MultiHasher::For(target.hashes);
  if (!hasher) return std::nullopt;
  int64_t total = 0;
  auto read = platform::ReadChunks(file->get(), local, [&](std::string_view chunk) -> Status {
    total += static_cast<int64_t>(chunk.size());
    // Stops at the first chunk past the signed length instead of hashing an oversized file to its
    // end.
    if (total > target.length)
      return Fail(Error::Wrap("longer than signed", kLengthOrHashMismatch));
    hasher->Update(chunk);
    return {};
  });
  if (!read || total != target.length || !hasher->Verify(target.path)) return std::nullopt;
  return local;
}

Result<std::string> Updater::DownloadTarget(const TargetFile& target) {
  std::string remote_name = target.path;
  if (trusted_->root().signed_.consistent_snapshot && config_.prefix_targets_with_hash) {
    // Any signed digest can serve as the prefix; sha256 is preferred, otherwise the first entry is
    // taken.
    auto hash =
        target.hashes.contains("sha256") ? target.hashes.find("sha256") : target.hashes.begin();
    remote_name = HashPrefixedPath(target.path, hash->second);
  }
  auto hasher = MultiHasher::For(target.hashes);
  if (!hasher) return Fail(hasher.error());
  // Data goes to a staged file first, so an error before Commit leaves whatever is at the final
  // path untouched.
  auto staged = platform::StagedFile::Create(config_.targets_dir, 0600);
  if (!staged) return Fail(staged.error());
  int64_t received = 0;
  auto fetched = fetcher_->Fetch(config_.targets_base_url + "/" + remote_name, target.length,
                                 [&](std::string_view chunk) -> Status {
                                   received += static_cast<int64_t>(chunk.size());
                                   hasher->Update(chunk);
                                   return staged->Write(chunk);
                                 });
  if (!fetched) return Fail(fetched.error());
  // The limit given to Fetch bounds the size from above; this also catches a short body, such as
  // 990 bytes of a signed 1000.
  if (received != target.length) {
    return Fail(Error::Wrap(fmt::format("target {} length {} does not match the signed length {}",
                                        Quote(target.path), received, target.length),
                            kLengthOrHashMismatch));
  }
  if (auto verified = hasher->Verify("target " + Quote(target.path)); !verified) {
    return Fail(verified.error());
  }
  std::string local = LocalTargetPath(target);
  // Commit has to stay after both checks, because FindCachedTarget and other readers look at this
  // path.
  if (auto committed = staged->Commit(local); !committed) return Fail(committed.error());
  return local;
}

}  // namespace talmora::tuf
