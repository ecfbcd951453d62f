// A TUF release repository on disk, as the publisher keeps it:
//   DIR/keys/{root,targets,snapshot,timestamp}.pem   private Ed25519 keys, 0600
//   DIR/metadata/                                    N.root.json, N.targets.json,
//                                                    N.snapshot.json, timestamp.json (and
//                                                    unversioned copies)
//   DIR/targets/                                     targets under their hash-prefixed names
// Consistent snapshots throughout, so a client never sees a half-published release: new files
// get new names and timestamp.json, written last, switches to them in one step.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "signer.h"

namespace talmora::publish {

struct TargetEntry {
  int64_t length = 0;
  std::string sha256;
};

class Repository {
 public:
  // A new repository with fresh keys; gives the path of the trusted root file to provision.
  static Result<std::string> Init(const std::string& dir);
  static Result<Repository> Open(const std::string& dir);

  // Moves `file` into the targets under `name` (hash-prefixed) and lists it.
  Status AddTarget(const std::string& name, const std::string& file);
  // Signs new targets (when `targets_changed`), snapshot and timestamp metadata.
  Status Publish(bool targets_changed, int expires_days);

  const std::map<std::string, TargetEntry>& targets() const { return targets_; }

 private:
  Repository(std::string dir) : dir_(std::move(dir)) {}
  Status WriteMetadata(const std::string& role, const std::string& signed_text, int64_t version,
                       bool versioned_name);

  std::string dir_;
  std::map<std::string, Signer> keys_;
  std::map<std::string, TargetEntry> targets_;
  int64_t targets_version_ = 0;
  int64_t snapshot_version_ = 0;
  int64_t timestamp_version_ = 0;
  std::string targets_expires_;
};

}  // namespace talmora::publish
