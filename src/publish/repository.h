// A TUF release repository on disk, as the publisher keeps it:
//   DIR/metadata/          N.root.json, N.targets.json, N.snapshot.json, timestamp.json (and
//                          unversioned copies)
//   DIR/targets/           targets under their hash-prefixed names
//   KEYDIR/ROLE.pem        private Ed25519 keys (0600 in a 0700 directory), never inside DIR:
//                          DIR is what gets uploaded to a static host, and whoever holds the
//                          root key can sign builds for every installed launcher
//   KEYDIR/retired/        keys replaced by a rotation, kept until the publisher removes them
// Consistent snapshots throughout, so a client never sees a half-published release: new files
// get new names and timestamp.json, written last, switches to them in one step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "publish/signer.h"
#include "tuf/metadata.h"

namespace talmora::publish {

struct TargetEntry {
  int64_t length = 0;
  std::string sha256;
};

// The roles whose keys a command needs; each command loads only those.
using tuf::kRoot;
using tuf::kSnapshot;
using tuf::kTargets;
using tuf::kTimestamp;

// Where keys live when no key directory is named: "DIR.keys" beside DIR.
Result<std::string> DefaultKeyDir(const std::string& dir);

// Refuses the old layout that kept the keys in DIR/keys, saying how to move them out.
Status CheckNoKeysInside(const std::string& dir);
// The same, and refuses a key directory inside DIR.
Status CheckKeysOutside(const std::string& dir, const std::string& key_dir);

class Repository {
 public:
  // A new repository in `dir` with fresh keys in `key_dir`; gives the path of the trusted root
  // file to provision.
  static Result<std::string> Init(const std::string& dir, const std::string& key_dir);
  // An existing repository, with the private keys of `roles` loaded from `key_dir`.
  static Result<Repository> Open(const std::string& dir, const std::string& key_dir,
                                 const std::vector<std::string>& roles);

  // New keys for `roles`, a new root version that lists them signed by the old and the new root
  // key, then targets, snapshot and timestamp signed again. The replaced keys move to
  // KEYDIR/retired. Needs the root key and the keys of the online roles not rotated; fails
  // before changing anything when one is missing.
  Status Rotate(const std::vector<std::string>& roles);

  // Moves `file` into the targets under `name` (hash-prefixed) and lists it.
  Status AddTarget(const std::string& name, const std::string& file);
  // Signs new targets (when `targets_changed`), snapshot and timestamp metadata.
  Status Publish(bool targets_changed, int expires_days);

  const std::map<std::string, TargetEntry>& targets() const { return targets_; }

 private:
  Repository(std::string dir, std::string key_dir)
      : dir_(std::move(dir)), key_dir_(std::move(key_dir)) {}
  Status LoadKey(const std::string& role);
  std::string KeyPath(const std::string& role) const;
  // The signed part of root metadata listing the current key of every role.
  Result<std::string> RootSigned(int64_t version) const;
  // The steps of Rotate: the keys it needs are there; fresh keys for `roles`, durable under
  // temporary names (role -> file) and in use in memory; root `version` listing them, signed by
  // `old_root` and the new root key, then the other roles signed again; the new key files put
  // in place, the replaced ones moved to KEYDIR/retired with the root version they served.
  Status CheckRotationKeys(const std::vector<std::string>& roles) const;
  Result<std::map<std::string, std::string>> MakeNewKeys(const std::vector<std::string>& roles);
  Status PublishRoot(int64_t version, const Signer& old_root);
  Status RetireKeys(const std::map<std::string, std::string>& new_keys, int64_t served_version);
  // Signs `canonical_signed` and writes it under the role's name (and its versioned name).
  Status WriteMetadata(const std::string& role, const std::string& canonical_signed,
                       int64_t version, bool versioned_name,
                       const std::vector<const Signer*>& signers);

  std::string dir_;
  std::string key_dir_;
  std::map<std::string, Signer> keys_;
  std::map<std::string, TargetEntry> targets_;
  int64_t targets_version_ = 0;
  int64_t snapshot_version_ = 0;
  int64_t timestamp_version_ = 0;
};

}  // namespace talmora::publish
