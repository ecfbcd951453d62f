// The TUF client: brings the trusted metadata up to date from a repository, looks up signed
// target descriptions (following delegations), and downloads targets verified against them.
// The local metadata directory caches the last verified metadata under plain names (root.json,
// timestamp.json, snapshot.json, targets.json, delegated roles by name); everything read from it
// is verified again, so a damaged cache only costs a download.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "base/error.h"
#include "release/repository_layout.h"
#include "tuf/fetcher.h"
#include "tuf/metadata.h"
#include "tuf/trusted_metadata_set.h"

namespace talmora::tuf {

struct UpdaterConfig {
  std::string metadata_dir;
  std::string metadata_base_url;
  std::string targets_dir;
  std::string targets_base_url;
  int64_t max_root_rotations = 256;
  int64_t max_delegations = 32;
  int64_t root_max_length = 512'000;
  int64_t timestamp_max_length = 16'384;
  int64_t snapshot_max_length = 2'000'000;
  int64_t targets_max_length = 5'000'000;
  bool prefix_targets_with_hash = true;
};

class Updater {
 public:
  // Starts from root.json in the metadata directory, the newest root an earlier run verified;
  // with `trusted_root` (the provisioned root), from whichever of the two has the higher
  // version, ignoring a cached root that is unreadable or not signed by its own threshold. The
  // fetcher must outlive the updater. `reference_time` fixes "now" for every expiry check.
  static Result<Updater> Create(UpdaterConfig config, Fetcher& fetcher,
                                std::optional<std::string> trusted_root = std::nullopt,
                                std::time_t reference_time = std::time(nullptr));

  // Root rotation, timestamp, snapshot, top-level targets.
  Status Refresh();

  // The signed description of `target_path`, or nothing when no trusted role lists it.
  Result<std::optional<TargetFile>> GetTargetInfo(const std::string& target_path);

  // Where the verified target lands in the targets directory.
  std::string LocalTargetPath(const TargetFile& target) const;

  // The local path when a file that matches the description is already there.
  std::optional<std::string> FindCachedTarget(const TargetFile& target) const;

  // Downloads the target (under its hash-prefixed name when the repository uses consistent
  // snapshots), checks length and every hash, and puts it in place; returns its path.
  Result<std::string> DownloadTarget(const TargetFile& target);

  const TrustedMetadataSet& trusted() const { return *trusted_; }

 private:
  Updater(UpdaterConfig config, Fetcher& fetcher, TrustedMetadataSet trusted,
          std::string root_bytes)
      : config_(std::move(config)),
        fetcher_(&fetcher),
        trusted_(std::move(trusted)),
        root_bytes_(std::move(root_bytes)) {}

  Status LoadRoot();
  Status LoadTimestamp();
  Status LoadSnapshot();
  Result<const Metadata<Targets>*> LoadTargets(const std::string& role, const std::string& parent);
  std::optional<std::string> ReadLocal(const std::string& name) const;
  Status Persist(const std::string& name, std::string_view bytes) const;
  std::string MetadataUrl(const std::string& name) const;

  UpdaterConfig config_;
  Fetcher* fetcher_;
  std::optional<TrustedMetadataSet> trusted_;
  std::string root_bytes_;  // the trusted root as it was read, until it is persisted
  bool refreshed_ = false;
};

// The name a target has on a repository with consistent snapshots: "dir/<digest>.name".
using release::HashPrefixedPath;

// Percent-encodes everything but letters, digits and "-._~": a role or target name becomes one
// safe file name.
std::string QuoteName(const std::string& name);

}  // namespace talmora::tuf
