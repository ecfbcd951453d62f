// Every rule of the TUF client workflow applied to metadata bytes it is handed, in order: root
// rotation, then timestamp, snapshot and targets (with delegations). No I/O happens here, so each
// security rule can be tested on bytes alone. One fixed reference time decides every expiry.
// Not thread-safe.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tuf/metadata.h"

namespace talmora::tuf {

// UpdateTimestamp's answer when the new timestamp has the version already trusted: nothing
// changed in the repository, which is not a failure.
extern const Error kEqualVersion;

class TrustedMetadataSet {
 public:
  // Trusts `root_bytes` as the first root; it must be signed by its own root role threshold.
  // Its expiry does not matter yet: a newer root may replace it.
  static Result<TrustedMetadataSet> Create(std::string_view root_bytes, std::time_t reference_time);

  // Only before a timestamp is loaded. The new root must be version N+1 and signed by the
  // thresholds of both the trusted and the new root.
  Status UpdateRoot(std::string_view bytes);
  Status UpdateTimestamp(std::string_view bytes);
  // `trusted`: bytes from the local cache, whose hashes were checked when they were stored.
  Status UpdateSnapshot(std::string_view bytes, bool trusted);
  Status UpdateDelegatedTargets(std::string_view bytes, const std::string& role_name,
                                const std::string& delegator_name);

  const Metadata<Root>& root() const { return root_; }
  const std::optional<Metadata<Timestamp>>& timestamp() const { return timestamp_; }
  const std::optional<Metadata<Snapshot>>& snapshot() const { return snapshot_; }
  const Metadata<Targets>* targets(const std::string& role_name) const;
  std::time_t reference_time() const { return reference_time_; }

 private:
  TrustedMetadataSet(Metadata<Root> root, std::time_t reference_time)
      : root_(std::move(root)), reference_time_(reference_time) {}
  Status CheckFinalTimestamp() const;
  Status CheckFinalSnapshot() const;

  Metadata<Root> root_;
  std::optional<Metadata<Timestamp>> timestamp_;
  std::optional<Metadata<Snapshot>> snapshot_;
  std::map<std::string, Metadata<Targets>> targets_;
  std::time_t reference_time_;
};

}  // namespace talmora::tuf
