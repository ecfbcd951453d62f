/*
 * Takes a set of signed metadata forward step by step, judging each new piece by what earlier
 * steps stored. root_ supplies the keys for the timestamp, the snapshot and the top-level targets;
 * timestamp_ says which snapshot version is due, and snapshot_ which version of each targets file.
 * The order is enforced by what is already loaded: a timestamp closes root updates, a snapshot
 * closes timestamp updates, and the first targets close snapshot updates. A step refused before it
 * stores its result leaves the set unchanged, but the timestamp and snapshot steps can also report
 * an error after storing.
 */
#include "tuf/trusted_metadata_set.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "release/repository_layout.h"
#include "tuf/errors.h"

namespace talmora::tuf {

// The extern declaration in the header gives this const external linkage; without it the constant
// would be local to this file.
const Error kEqualVersion("new metadata has the version already trusted");

Result<TrustedMetadataSet> TrustedMetadataSet::Create(std::string_view root_bytes,
                                                      std::time_t reference_time) {
  auto root = ParseRoot(root_bytes);
  if (!root) return Fail(root.error());
  // There is no earlier root to vouch for this one, so its own keys and threshold are applied to
  // itself.
  if (auto verified =
          VerifyDelegate(root->signed_.keys, root->signed_.roles.at(kRoot), kRoot, *root);
      !verified) {
    return Fail(verified.error());
  }
  return TrustedMetadataSet(std::move(*root), reference_time);
}

// Null when the role is not loaded. The pointer goes into the map, so it survives the loading of
// other roles, but loading the same role again overwrites what it points to.
const Metadata<Targets>* TrustedMetadataSet::targets(const std::string& role_name) const {
  auto found = targets_.find(role_name);
  return found == targets_.end() ? nullptr : &found->second;
}

Status TrustedMetadataSet::UpdateRoot(std::string_view bytes) {
  if (timestamp_) return Fail("cannot update root after timestamp");
  auto root = ParseRoot(bytes);
  if (!root) return Fail(root.error());
  const Root& trusted = root_.signed_;
  if (auto verified = VerifyDelegate(trusted.keys, trusted.roles.at(kRoot), kRoot, *root);
      !verified) {
    return verified;
  }
  // Versions may not be skipped: with root 4 trusted only 5 is accepted, so a caller that is
  // behind must hand in each root in turn.
  if (root->signed_.version != trusted.version + 1) {
    return Fail(Error::Wrap(fmt::format("expected root version {} instead of {}",
                                        trusted.version + 1, root->signed_.version),
                            kRollback));
  }
  if (auto verified =
          VerifyDelegate(root->signed_.keys, root->signed_.roles.at(kRoot), kRoot, *root);
      !verified) {
    return verified;
  }
  // `trusted` refers into root_, so this assignment has to come after its last use.
  root_ = std::move(*root);
  return {};
}

Status TrustedMetadataSet::UpdateTimestamp(std::string_view bytes) {
  if (snapshot_) return Fail("cannot update timestamp after snapshot");
  // Root expiry is first checked here, once no newer root is to come, so that an expired root can
  // still be used to reach its successor.
  if (root_.signed_.ExpiredAt(reference_time_))
    return Fail(Error::Wrap("final root.json is expired", kExpiredMetadata));
  auto timestamp = ParseTimestamp(bytes);
  if (!timestamp) return Fail(timestamp.error());
  const Root& root = root_.signed_;
  if (auto verified = VerifyDelegate(root.keys, root.roles.at(kTimestamp), kTimestamp, *timestamp);
      !verified) {
    return verified;
  }
  if (timestamp_) {
    const Timestamp& old = timestamp_->signed_;
    const Timestamp& fresh = timestamp->signed_;
    if (fresh.version < old.version) {
      return Fail(Error::Wrap(
          fmt::format("new timestamp version {} must be >= {}", fresh.version, old.version),
          kRollback));
    }
    // Returns before the assignment below, so the old timestamp stays and its expiry is not
    // reported here. With 7 trusted, 6 is a rollback, 7 ends here, and 8 goes on to the snapshot
    // version check.
    if (fresh.version == old.version) return Fail(kEqualVersion);
    if (fresh.snapshot_meta.version < old.snapshot_meta.version) {
      return Fail(Error::Wrap(fmt::format("new snapshot version {} must be >= {}",
                                          fresh.snapshot_meta.version, old.snapshot_meta.version),
                              kRollback));
    }
  }
  // Trusted even when expired, so that it still guards against rollback; the caller learns of
  // the expiry from the error below.
  timestamp_ = std::move(*timestamp);
  return CheckFinalTimestamp();
}

// Needs timestamp_ to be set, since it is dereferenced unchecked; both callers make sure of that
// first.
Status TrustedMetadataSet::CheckFinalTimestamp() const {
  if (timestamp_->signed_.ExpiredAt(reference_time_))
    return Fail(Error::Wrap("timestamp.json is expired", kExpiredMetadata));
  return {};
}

Status TrustedMetadataSet::UpdateSnapshot(std::string_view bytes, bool trusted) {
  if (!timestamp_) return Fail("cannot update snapshot before timestamp");
  if (!targets_.empty()) return Fail("cannot update snapshot after targets");
  // Checked again because UpdateTimestamp keeps an expired timestamp, and a caller could go on in
  // spite of its error.
  if (auto final_timestamp = CheckFinalTimestamp(); !final_timestamp) return final_timestamp;
  const MetaFile& described = timestamp_->signed_.snapshot_meta;
  // `trusted` skips only the length and hashes; the signatures and versions below are checked
  // either way.
  if (!trusted) {
    if (auto matches = VerifyMetaFile(described, release::MetadataName(kSnapshot), bytes);
        !matches) {
      return matches;
    }
  }
  auto snapshot = ParseSnapshot(bytes);
  if (!snapshot) return Fail(snapshot.error());
  const Root& root = root_.signed_;
  if (auto verified = VerifyDelegate(root.keys, root.roles.at(kSnapshot), kSnapshot, *snapshot);
      !verified) {
    return verified;
  }
  if (snapshot_) {
    // Files may be added to a snapshot but not dropped, and none may go back: if a name was at
    // version 3, the new snapshot must list it at 3 or higher.
    for (const auto& [name, old_meta] : snapshot_->signed_.meta) {
      auto fresh = snapshot->signed_.meta.find(name);
      if (fresh == snapshot->signed_.meta.end()) {
        return Fail("new snapshot is missing info for " + name);
      }
      if (fresh->second.version < old_meta.version) {
        return Fail(Error::Wrap(fmt::format("new version {} of {} must be >= {}",
                                            fresh->second.version, name, old_meta.version),
                                kRollback));
      }
    }
  }
  // Stored before the final check, so even an expired snapshot, or one whose version is not the
  // one due, serves the comparison above when the next one arrives.
  snapshot_ = std::move(*snapshot);
  return CheckFinalSnapshot();
}

// Needs both timestamp_ and snapshot_; a snapshot is stored only once there is a timestamp, so
// testing snapshot_ is enough for callers.
Status TrustedMetadataSet::CheckFinalSnapshot() const {
  if (snapshot_->signed_.ExpiredAt(reference_time_))
    return Fail(Error::Wrap("snapshot.json is expired", kExpiredMetadata));
  const int64_t expected = timestamp_->signed_.snapshot_meta.version;
  if (snapshot_->signed_.version != expected) {
    return Fail(Error::Wrap(
        fmt::format("expected snapshot version {}, got {}", expected, snapshot_->signed_.version),
        kRollback));
  }
  return {};
}

Status TrustedMetadataSet::UpdateDelegatedTargets(std::string_view bytes,
                                                  const std::string& role_name,
                                                  const std::string& delegator_name) {
  if (!snapshot_) return Fail("cannot load targets before snapshot");
  // UpdateSnapshot may have stored a snapshot that failed this check, and no targets may be loaded
  // on the strength of it.
  if (auto final_snapshot = CheckFinalSnapshot(); !final_snapshot) return final_snapshot;

  // Both point into root_ or into the delegator's entry in targets_. They are set together with a
  // matching delegation, so past the null check on `role` both can be dereferenced.
  const std::map<std::string, Key>* keys = nullptr;
  const RoleKeys* role = nullptr;
  if (delegator_name == kRoot) {
    if (role_name != kTargets) return Fail("root delegates only to targets");
    keys = &root_.signed_.keys;
    role = &root_.signed_.roles.at(kTargets);
  } else {
    const Metadata<Targets>* delegator = targets(delegator_name);
    if (delegator == nullptr) return Fail("cannot load targets before delegator");
    if (delegator->signed_.delegations) {
      keys = &delegator->signed_.delegations->keys;
      for (const auto& delegated : delegator->signed_.delegations->roles) {
        if (delegated.name == role_name) role = &delegated.keys;
      }
    }
    if (role == nullptr) {
      return Fail(Quote(delegator_name) + " does not delegate to " + Quote(role_name));
    }
  }

  const std::string file_name = release::MetadataName(role_name);
  auto described = snapshot_->signed_.meta.find(file_name);
  if (described == snapshot_->signed_.meta.end()) {
    return Fail("snapshot does not contain information for " + Quote(role_name));
  }
  // The bytes are held against the snapshot before they are parsed. An entry that lists neither
  // length nor hashes passes here, which leaves the signature and version checks to decide.
  if (auto matches = VerifyMetaFile(described->second, file_name, bytes); !matches) return matches;
  auto targets = ParseTargets(bytes);
  if (!targets) return Fail(targets.error());
  if (auto verified = VerifyDelegate(*keys, *role, role_name, *targets); !verified) return verified;
  // The version must be exactly the one listed, so a higher one is refused as well.
  if (targets->signed_.version != described->second.version) {
    return Fail(Error::Wrap(fmt::format("expected {} version {}, got {}", role_name,
                                        described->second.version, targets->signed_.version),
                            kRollback));
  }
  if (targets->signed_.ExpiredAt(reference_time_))
    return Fail(Error::Wrap(file_name + " is expired", kExpiredMetadata));
  // Reached only when every check has passed: unlike a timestamp or snapshot, expired targets are
  // not kept. From here on UpdateSnapshot refuses to run.
  targets_[role_name] = std::move(*targets);
  return {};
}

}  // namespace talmora::tuf
