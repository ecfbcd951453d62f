/*
 * Creates, opens, extends and re-signs a TUF repository on disk. Init and Open both end with keys
 * by role, the target list and the last version numbers in memory. AddTarget changes files and
 * that list only, so it must be followed by Publish with `targets_changed` set before clients can
 * see the new target. Metadata is written so that what is referred to exists before what refers to
 * it: a new root if there is one, then targets, snapshot and timestamp. Rotate swaps keys in
 * memory first, publishes with them, and gives the key files their final names last.
 */
#include "publish/repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/path.h"
#include "base/sha256.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/staged_file.h"
#include "release/repository_layout.h"
#include "release/safe_path.h"

namespace talmora::publish {
namespace {

// Init walks this list twice: once to refuse key files that already exist, then to make one key
// for each role.
const char* const kRoles[] = {kRoot, kSnapshot, kTargets, kTimestamp};

// The path of the metadata file `name` in the repository `dir`.
std::string MetadataPath(const std::string& dir, const std::string& name) {
  return path::Join(path::Join(dir, release::kMetadataFolder), name);
}
// Only root and targets have fixed lifetimes; snapshot and timestamp take theirs from the caller
// of Publish, which is 7 days for Init and Rotate.
constexpr int kRootDays = 365;
constexpr int kTargetsDays = 90;

// The fields of every role's metadata, for version `version` expiring in `days`.
tuf::Common SignedCommon(const char* type, int64_t version, int days) {
  // The expiry counts from the moment of signing, so 7 days means now plus 604800 seconds, and
  // signing again renews it even if nothing else changed.
  return {.type = type,
          .spec_version = std::string(tuf::kTufVersion),
          .version = version,
          .expires = std::time(nullptr) + static_cast<std::time_t>(days) * 86400};
}

// A metadata file of ours, as its parser reads it; its signatures are not checked here.
template <typename Parse>
auto ReadMetadata(const std::string& path, Parse parse) -> decltype(parse(std::string_view())) {
  // `text` dies with this call, so a parser passed here must return values that own their data,
  // not views into it.
  auto text = platform::ReadFile(path);
  if (!text) return Fail(text.error());
  auto parsed = parse(*text);
  // The client's own strict reading: a damaged file is named with what is wrong in it.
  if (!parsed) return Fail(Wrap(path + ": ", parsed.error()));
  return parsed;
}

// Copies `from` to `to` through a staged file, giving the length and SHA-256 of what was copied.
Result<TargetEntry> CopyFile(const std::string& from, const std::string& to) {
  // Length and digest are taken from the same chunks that are written, in one pass, so they
  // describe the copy even if `from` is altered meanwhile. An error on the way returns before
  // Commit, so `to` is not put in place.
  auto in = platform::OpenFile(from, platform::Open::kRead);
  if (!in) return Fail(in.error());
  auto staged = platform::StagedFile::Create(path::Dir(to), 0644);
  if (!staged) return Fail(staged.error());
  Sha256 hash;
  TargetEntry copied;
  auto read = platform::ReadChunks(in->get(), from, [&](std::string_view chunk) -> Status {
    hash.Update(chunk);
    copied.length += static_cast<int64_t>(chunk.size());
    return staged->Write(chunk);
  });
  if (!read) return Fail(read.error());
  if (auto committed = staged->Commit(to); !committed) return Fail(committed.error());
  copied.sha256 = hash.FinishHex();
  return copied;
}

}  // namespace

Result<std::string> DefaultKeyDir(const std::string& dir) {
  auto absolute = platform::AbsolutePath(dir);
  if (!absolute) return Fail(absolute.error());
  // The suffix is appended to the path itself, so /srv/repo gives /srv/repo.keys, a sibling. For /
  // it would give /.keys, which is inside the repository, hence the refusal.
  if (*absolute == "/") return Fail("no default key directory for /; name one with --keys");
  return *absolute + ".keys";
}

Status CheckNoKeysInside(const std::string& dir) {
  const std::string inside = path::Join(dir, "keys");
  if (platform::Exists(inside)) {
    // The default directory is only a suggestion for the message; if it cannot be worked out, the
    // placeholder KEYDIR is printed and the check still fails.
    auto default_dir = DefaultKeyDir(dir);
    return Fail("signing keys inside the published repository: " + inside +
                "; move them out with: mv " + inside + " " +
                (default_dir ? *default_dir : std::string("KEYDIR")));
  }
  return {};
}

Status CheckKeysOutside(const std::string& dir, const std::string& key_dir) {
  if (auto clean = CheckNoKeysInside(dir); !clean) return clean;
  auto repository = platform::AbsolutePath(dir);
  if (!repository) return Fail(repository.error());
  auto keys = platform::AbsolutePath(key_dir);
  if (!keys) return Fail(keys.error());
  // The added slash keeps siblings apart: with /srv/repo as repository, /srv/repo.keys passes
  // while /srv/repo/keys is refused. The repository directory itself has no such slash after it,
  // so equality is tested separately.
  if (*keys == *repository || keys->starts_with(*repository + "/")) {
    return Fail("the key directory " + key_dir + " must not be inside the published repository " +
                dir);
  }
  return {};
}

std::string Repository::KeyPath(const std::string& role) const {
  return path::Join(key_dir_, role + ".pem");
}

Status Repository::LoadKey(const std::string& role) {
  auto key = Signer::Load(KeyPath(role));
  if (!key) return Fail(key.error());
  // Signer has no default constructor, so keys_[role] would not compile; this form also replaces a
  // key already held for the role.
  keys_.insert_or_assign(role, std::move(*key));
  return {};
}

Result<std::string> Repository::RootSigned(int64_t version) const {
  tuf::Root root;
  static_cast<tuf::Common&>(root) = SignedCommon(kRoot, version, kRootDays);
  root.consistent_snapshot = true;
  // The root lists exactly the keys held in memory, so the caller must have one for each of the
  // four roles. A role absent from keys_ would be absent from the root too. With one key and a
  // threshold of 1, a single signature is enough for a role.
  for (const auto& [role, key] : keys_) {
    root.keys[key.keyid()] = {
        .keytype = "ed25519", .scheme = "ed25519", .public_value = key.public_hex()};
    root.roles[role] = {.keyids = {key.keyid()}, .threshold = 1};
  }
  return tuf::EncodeSigned(root);
}

Result<std::string> Repository::Init(const std::string& dir, const std::string& key_dir) {
  // Version 1 of the root marks an existing repository, because later roots are written beside it
  // under their own numbers.
  const std::string first_root = MetadataPath(dir, release::VersionedMetadataName(1, kRoot));
  if (platform::ReadFile(first_root)) {
    return Fail("a repository already exists in " + dir);
  }
  if (auto outside = CheckKeysOutside(dir, key_dir); !outside) return Fail(outside.error());
  for (const char* role : kRoles) {
    // The key files of the four roles are looked for before any directory is made, so this refusal
    // leaves the disk as it was.
    if (std::string key = path::Join(key_dir, std::string(role) + ".pem");
        platform::ReadFile(key)) {
      return Fail("a signing key already exists: " + key);
    }
  }
  for (std::string_view sub : {release::kMetadataFolder, release::kTargetsFolder}) {
    if (auto made = platform::MakeDirs(path::Join(dir, sub), 0700); !made)
      return Fail(made.error());
  }
  if (auto made = platform::MakeDirs(key_dir, 0700); !made) return Fail(made.error());
  Repository repo(dir, key_dir);
  for (const char* role : kRoles) {
    auto key = Signer::Generate();
    if (!key) return Fail(key.error());
    // Each key is on disk before the root that names it is written; the other way round, a failed
    // save could leave a published root whose key is lost.
    if (auto saved = key->Save(repo.KeyPath(role)); !saved) return Fail(saved.error());
    repo.keys_.emplace(role, std::move(*key));
  }
  auto root = repo.RootSigned(1);
  if (!root) return Fail(root.error());
  // The first root has no predecessor to vouch for it, so it is signed by its own key alone. This
  // writes both 1.root.json, whose path is returned, and root.json.
  if (auto written = repo.WriteMetadata(kRoot, *root, 1, true, {&repo.keys_.at(kRoot)}); !written) {
    return Fail(written.error());
  }
  // The counters are still 0 and the target list is empty, so this publishes version 1 of targets,
  // snapshot and timestamp, with no targets listed.
  if (auto published = repo.Publish(true, 7); !published) return Fail(published.error());
  return first_root;
}

Result<Repository> Repository::Open(const std::string& dir, const std::string& key_dir,
                                    const std::vector<std::string>& roles) {
  if (auto outside = CheckKeysOutside(dir, key_dir); !outside) return Fail(outside.error());
  Repository repo(dir, key_dir);
  for (const std::string& role : roles) {
    // A role that was not asked for is simply missing from keys_; Publish and CheckRotationKeys
    // report it if they turn out to need it.
    if (auto loaded = repo.LoadKey(role); !loaded) return Fail(loaded.error());
  }
  // The unversioned copies are read because the current version numbers are not known yet; they
  // come from these files.
  auto targets =
      ReadMetadata(MetadataPath(dir, release::MetadataName(kTargets)), tuf::ParseTargets);
  if (!targets) return Fail(Wrap("not a repository: ", targets.error()));
  // Publish raises a counter before using it, so targets read here at version 4 are next written
  // as version 5.
  repo.targets_version_ = targets->signed_.version;
  for (const auto& [name, target] : targets->signed_.Files()) {
    auto sha256 = target.hashes.find("sha256");
    // Publish writes each entry back from its length and SHA-256, so an entry without that digest
    // could not be listed again.
    if (sha256 == target.hashes.end()) return Fail("unreadable target entry");
    repo.targets_[name] = {target.length, sha256->second};
  }
  auto snapshot =
      ReadMetadata(MetadataPath(dir, release::MetadataName(kSnapshot)), tuf::ParseSnapshot);
  if (!snapshot) return Fail(snapshot.error());
  repo.snapshot_version_ = snapshot->signed_.version;
  auto timestamp =
      ReadMetadata(MetadataPath(dir, release::MetadataName(kTimestamp)), tuf::ParseTimestamp);
  if (!timestamp) return Fail(timestamp.error());
  repo.timestamp_version_ = timestamp->signed_.version;
  return repo;
}

Status Repository::AddTarget(const std::string& name, const std::string& file) {
  // This must come first, since the name is used below to build paths and create directories under
  // the targets folder.
  if (!release::SafePath(name)) return Fail("unsafe target name " + name);
  const std::string directory =
      path::Join(path::Join(dir_, release::kTargetsFolder), path::Dir(name));
  if (auto made = platform::MakeDirs(directory, 0755); !made) return made;
  const std::string base = path::Base(name);
  // Copied first under a temporary name, then named after its own digest.
  const std::string staging = path::Join(directory, ".incoming-" + base);
  auto copied = CopyFile(file, staging);
  if (!copied) return Fail(copied.error());
  const std::string placed_name = path::Join(path::Join(dir_, release::kTargetsFolder),
                                             release::HashPrefixedPath(name, copied->sha256));
  if (auto placed = platform::Replace(staging, placed_name); !placed) return placed;
  // The entry is recorded only once the file is in place, so a failure above leaves the list
  // unchanged. Adding a name again replaces its entry.
  targets_[name] = *copied;
  return {};
}

Status Repository::WriteMetadata(const std::string& role, const std::string& canonical_signed,
                                 int64_t version, bool versioned_name,
                                 const std::vector<const Signer*>& signers) {
  std::vector<tuf::Signature> signatures;
  for (const Signer* signer : signers) {
    auto signature = signer->SignHex(canonical_signed);
    if (!signature) return Fail(signature.error());
    signatures.push_back({signer->keyid(), std::move(*signature)});
  }
  // The signatures cover `canonical_signed`, not this text. It is built once, so the versioned and
  // unversioned files hold the same bytes.
  const std::string text = tuf::EncodeMetadata(canonical_signed, signatures);
  // The versioned file goes first, so whoever sees the new unversioned copy can already find its
  // numbered twin.
  if (versioned_name) {
    if (auto written = platform::AtomicWrite(
            MetadataPath(dir_, release::VersionedMetadataName(version, role)), text, 0644);
        !written) {
      return written;
    }
  }
  return platform::AtomicWrite(MetadataPath(dir_, release::MetadataName(role)), text, 0644);
}

Status Repository::Publish(bool targets_changed, int expires_days) {
  // Keys are checked before any counter is raised or file written. The targets key is needed only
  // when targets are to be signed, so a refresh of snapshot and timestamp can do without it.
  for (const char* role : {kTargets, kSnapshot, kTimestamp}) {
    if ((role != kTargets || targets_changed) && !keys_.contains(role)) {
      return Fail(std::string("missing signing key for ") + role);
    }
  }
  if (targets_changed) {
    ++targets_version_;
    std::vector<tuf::TargetFile> files;
    // The full list is written each time, not just the additions: a target left out here would
    // vanish from the release.
    for (const auto& [name, entry] : targets_) {
      files.push_back({.path = name, .length = entry.length, .hashes = {{"sha256", entry.sha256}}});
    }
    auto targets = tuf::MakeTargets(SignedCommon(kTargets, targets_version_, kTargetsDays), files);
    if (!targets) return Fail(targets.error());
    auto signed_targets = tuf::EncodeSigned(*targets);
    if (!signed_targets) return Fail(signed_targets.error());
    if (auto written =
            WriteMetadata(kTargets, *signed_targets, targets_version_, true, {&keys_.at(kTargets)});
        !written) {
      return written;
    }
  }
  ++snapshot_version_;
  tuf::Snapshot snapshot;
  static_cast<tuf::Common&>(snapshot) = SignedCommon(kSnapshot, snapshot_version_, expires_days);
  // Without changed targets this is still the version Open read. For example, a refresh at targets
  // 4, snapshot 9 and timestamp 12 gives snapshot 10 and timestamp 13, both leading to targets 4.
  snapshot.meta[release::MetadataName(kTargets)].version = targets_version_;
  auto signed_snapshot = tuf::EncodeSigned(snapshot);
  if (!signed_snapshot) return Fail(signed_snapshot.error());
  if (auto written = WriteMetadata(kSnapshot, *signed_snapshot, snapshot_version_, true,
                                   {&keys_.at(kSnapshot)});
      !written) {
    return written;
  }
  // The timestamp must give the length and digest of the whole snapshot file, signatures included.
  // WriteMetadata does not return that text, so it is read back.
  auto snapshot_bytes = platform::ReadFile(
      MetadataPath(dir_, release::VersionedMetadataName(snapshot_version_, kSnapshot)));
  if (!snapshot_bytes) return Fail(snapshot_bytes.error());
  ++timestamp_version_;
  tuf::Timestamp timestamp;
  static_cast<tuf::Common&>(timestamp) = SignedCommon(kTimestamp, timestamp_version_, expires_days);
  timestamp.snapshot_meta = {.version = snapshot_version_,
                             .length = static_cast<int64_t>(snapshot_bytes->size()),
                             .hashes = {{"sha256", Sha256Hex(*snapshot_bytes)}}};
  auto signed_timestamp = tuf::EncodeSigned(timestamp);
  if (!signed_timestamp) return Fail(signed_timestamp.error());
  // Until this write the old timestamp still leads to the previous snapshot, whose numbered file
  // is untouched, so a failure earlier in Publish leaves that release reachable.
  return WriteMetadata(kTimestamp, *signed_timestamp, timestamp_version_, false,
                       {&keys_.at(kTimestamp)});
}

}  // namespace talmora::publish

namespace talmora::publish {

Status Repository::CheckRotationKeys(const std::vector<std::string>& roles) const {
  for (const char* role : {kRoot, kTargets, kSnapshot, kTimestamp}) {
    const bool rotated = std::find(roles.begin(), roles.end(), role) != roles.end();
    // The old root key is needed even when root is rotated, because it must sign the new root.
    // Other rotated roles may lack their old key: rotating only targets needs root, snapshot and
    // timestamp. The std::string makes this compare text rather than pointers.
    if ((role == std::string(kRoot) || !rotated) && !keys_.contains(role)) {
      return Fail(std::string("missing signing key for ") + role);
    }
  }
  return {};
}

Result<std::map<std::string, std::string>> Repository::MakeNewKeys(
    const std::vector<std::string>& roles) {
  // The new keys are made durable under temporary names before any metadata names them: a
  // root that lists keys the publisher no longer has would lock the publisher out for good.
  std::map<std::string, std::string> incoming;  // role -> temporary key file
  // On an early return the destructor removes the key files recorded so far, which no metadata
  // names yet.
  struct Discard {
    std::map<std::string, std::string>* files;
    ~Discard() {
      for (const auto& [role, file] : *files) (void)platform::RemoveFile(file);
    }
  } discard{&incoming};
  for (const std::string& role : roles) {
    auto key = Signer::Generate();
    if (!key) return Fail(key.error());
    const std::string file = path::Join(key_dir_, ".new-" + role + ".pem");
    // Save refuses an existing file, so .new- keys left by an unfinished rotation stop a new one
    // here instead of being overwritten.
    if (auto saved = key->Save(file); !saved) return Fail(saved.error());
    incoming[role] = file;
    keys_.insert_or_assign(role, std::move(*key));
  }
  // From here on the new keys may be named by metadata: whatever fails, they stay.
  std::map<std::string, std::string> made = std::move(incoming);
  // A moved-from map is only promised to be valid, not empty; clearing it makes sure the
  // destructor of `discard` deletes nothing.
  incoming.clear();
  return made;
}

Status Repository::PublishRoot(int64_t version, const Signer& old_root) {
  std::vector<const Signer*> root_signers{&old_root};
  // Clients that hold the old root check its key, and the new root must also satisfy its own. If
  // root was not rotated the two are one key, which must not sign twice.
  if (keys_.at(kRoot).keyid() != old_root.keyid()) root_signers.push_back(&keys_.at(kRoot));
  auto root = RootSigned(version);
  if (!root) return Fail(root.error());
  // The root goes before the other roles because their new signatures verify only against the keys
  // it lists.
  if (auto written = WriteMetadata(kRoot, *root, version, true, root_signers); !written) {
    return written;
  }
  // Targets are signed again even though the list is the same, since their key may have changed.
  return Publish(true, 7);
}

Status Repository::RetireKeys(const std::map<std::string, std::string>& new_keys,
                              int64_t served_version) {
  const std::string retired = path::Join(key_dir_, "retired");
  if (auto made = platform::MakeDirs(retired, 0700); !made) return made;
  for (const auto& [role, file] : new_keys) {
    // If root version 3 was current, the replaced targets key becomes targets-root-v3.pem. The
    // time is appended when that name is taken, to keep the earlier file.
    std::string aside = path::Join(retired, fmt::format("{}-root-v{}.pem", role, served_version));
    if (platform::Exists(aside)) aside += fmt::format("-{}", std::time(nullptr));
    // The old file may be absent, as CheckRotationKeys does not ask for the old key of a rotated
    // role other than root. When present it must move before the new one takes its name.
    if (platform::Exists(KeyPath(role))) {
      if (auto moved = platform::Replace(KeyPath(role), aside); !moved) return moved;
    }
    if (auto placed = platform::Replace(file, KeyPath(role)); !placed) return placed;
  }
  return {};
}

Status Repository::Rotate(const std::vector<std::string>& roles) {
  // Everything that can be missing is checked before anything is written.
  if (auto present = CheckRotationKeys(roles); !present) return present;
  auto current_root =
      ReadMetadata(MetadataPath(dir_, release::MetadataName(kRoot)), tuf::ParseRoot);
  if (!current_root) return Fail(current_root.error());
  const int64_t current = current_root->signed_.version;
  // This copy must be taken before MakeNewKeys, which may replace the root entry in keys_. It
  // shares the underlying key, so it stays usable afterwards.
  const Signer old_root = keys_.at(kRoot);
  auto new_keys = MakeNewKeys(roles);
  if (!new_keys) return Fail(new_keys.error());
  auto unfinished = [this](const Error& error) {
    return Fail(
        Wrap("rotation unfinished, the new keys are in " + key_dir_ + "/.new-*.pem: ", error));
  };
  // Key files change names only after publishing, so a failure here leaves each ROLE.pem as it was
  // and the new keys under their .new- names.
  if (auto published = PublishRoot(current + 1, old_root); !published) {
    return unfinished(published.error());
  }
  if (auto placed = RetireKeys(*new_keys, current); !placed) return unfinished(placed.error());
  return {};
}

}  // namespace talmora::publish
