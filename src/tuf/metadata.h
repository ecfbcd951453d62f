// The TUF metadata documents (root, timestamp, snapshot, targets) as plain records, parsed
// strictly from their JSON envelope and encoded back from the same records (what the publisher
// signs). The canonical bytes of "signed" are kept beside a parsed record, because signatures
// are checked over exactly what the repository signed, unknown fields included.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "tuf/document.h"
#include "tuf/keys.h"

namespace talmora::tuf {

inline constexpr const char* kRoot = "root";
inline constexpr const char* kTimestamp = "timestamp";
inline constexpr const char* kSnapshot = "snapshot";
inline constexpr const char* kTargets = "targets";

// The TUF version the metadata we write follows (its "spec_version").
inline constexpr std::string_view kTufVersion = "1.0.31";

struct RoleKeys {
  std::vector<std::string> keyids;
  int64_t threshold = 1;

  bool operator==(const RoleKeys&) const = default;
};

struct Common {
  std::string type;
  std::string spec_version;
  int64_t version = 0;
  std::time_t expires = 0;

  bool ExpiredAt(std::time_t reference) const { return reference >= expires; }
  bool operator==(const Common&) const = default;
};

struct MetaFile {
  int64_t version = 0;
  std::optional<int64_t> length;
  std::map<std::string, std::string> hashes;  // algorithm -> hex digest

  bool operator==(const MetaFile&) const = default;
};

struct TargetFile {
  std::string path;
  int64_t length = 0;
  std::map<std::string, std::string> hashes;

  // Length and every listed hash against `data`.
  Status Verify(std::string_view data) const;
  bool operator==(const TargetFile&) const = default;
};

struct DelegatedRole {
  std::string name;
  RoleKeys keys;
  bool terminating = false;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::vector<std::string>> path_hash_prefixes;

  // Whether this role is trusted for `target_path`.
  bool IsDelegatedPath(const std::string& target_path) const;
  bool operator==(const DelegatedRole&) const = default;
};

struct Delegations {
  std::map<std::string, Key> keys;
  std::vector<DelegatedRole> roles;

  bool operator==(const Delegations&) const = default;
};

struct Root : Common {
  bool consistent_snapshot = false;
  std::map<std::string, Key> keys;
  std::map<std::string, RoleKeys> roles;

  bool operator==(const Root&) const = default;
};

struct Timestamp : Common {
  MetaFile snapshot_meta;

  bool operator==(const Timestamp&) const = default;
};

struct Snapshot : Common {
  std::map<std::string, MetaFile> meta;

  bool operator==(const Snapshot&) const = default;
};

struct Targets : Common {
  // Thousands of entries are checked when parsed but stay in the document; a TargetFile is
  // built only for the target asked for.
  std::shared_ptr<const Document> document;
  std::unordered_map<std::string_view, const JsonValue*> entries;
  std::optional<Delegations> delegations;

  std::optional<TargetFile> Find(const std::string& path) const;
  // Every target listed, by path.
  std::map<std::string, TargetFile> Files() const;
  // The same record: the same common fields, targets and delegations, wherever they are kept.
  bool operator==(const Targets& other) const;
};

// A targets record to write, listing `files` (their paths are their names).
Result<Targets> MakeTargets(const Common& common, const std::vector<TargetFile>& files,
                            std::optional<Delegations> delegations = std::nullopt);

template <typename T>
struct Metadata {
  T signed_;
  std::map<std::string, std::vector<uint8_t>> signatures;  // keyid -> signature bytes
  std::string canonical_signed;                            // what the signatures cover
};

Result<Metadata<Root>> ParseRoot(std::string_view bytes);
Result<Metadata<Timestamp>> ParseTimestamp(std::string_view bytes);
Result<Metadata<Snapshot>> ParseSnapshot(std::string_view bytes);
Result<Metadata<Targets>> ParseTargets(std::string_view bytes);

// The canonical JSON of a record's "signed" part, the bytes its signatures cover: what the
// matching Parse reads back into an equal record. "_type" is the role's, whatever `type` says.
// Fails only for text that is no valid UTF-8.
Result<std::string> EncodeSigned(const Root& root);
Result<std::string> EncodeSigned(const Timestamp& timestamp);
Result<std::string> EncodeSigned(const Snapshot& snapshot);
Result<std::string> EncodeSigned(const Targets& targets);

struct Signature {
  std::string keyid;
  std::string sig;  // hex
};
// A metadata file: the signatures in the order given, then `canonical_signed` as the signed
// part (byte for byte, but for control characters in strings, which a file escapes).
std::string EncodeMetadata(std::string_view canonical_signed,
                           const std::vector<Signature>& signatures);

// Succeeds when at least `role.threshold` distinct keys among `role.keyids` (looked up in
// `keys`) made valid signatures over the canonical signed bytes. `role_name` names the role in
// the error.
template <typename T>
Status VerifyDelegate(const std::map<std::string, Key>& keys, const RoleKeys& role,
                      const std::string& role_name, const Metadata<T>& metadata);

// Shared by the template above.
Status VerifyThreshold(const std::map<std::string, Key>& keys, const RoleKeys& role,
                       const std::string& role_name,
                       const std::map<std::string, std::vector<uint8_t>>& signatures,
                       const std::string& canonical_signed);

template <typename T>
Status VerifyDelegate(const std::map<std::string, Key>& keys, const RoleKeys& role,
                      const std::string& role_name, const Metadata<T>& metadata) {
  return VerifyThreshold(keys, role, role_name, metadata.signatures, metadata.canonical_signed);
}

// Length and hashes of metadata bytes against the description its referrer signed.
Status VerifyMetaFile(const MetaFile& meta, const std::string& name, std::string_view data);

// "2030-01-01T00:00:00Z" in seconds since the epoch, and back.
Result<std::time_t> ParseExpires(const std::string& text);
std::string FormatExpires(std::time_t time);

}  // namespace talmora::tuf
