// Signature thresholds and the length-and-hashes checks of described files.
#include <fmt/format.h>

#include <set>

#include "base/quote.h"
#include "tuf/errors.h"
#include "tuf/hashes.h"
#include "tuf/keys.h"
#include "tuf/metadata.h"

namespace talmora::tuf {

Status VerifyThreshold(const std::map<std::string, Key>& keys, const RoleKeys& role,
                       const std::string& role_name,
                       const std::map<std::string, std::vector<uint8_t>>& signatures,
                       const std::string& canonical_signed) {
  // Counted by key material, not key id: one key listed under two ids is still one key.
  std::set<std::pair<std::string, std::string>> verified;
  for (const std::string& keyid : role.keyids) {
    auto key = keys.find(keyid);
    auto signature = signatures.find(keyid);
    if (key == keys.end() || signature == signatures.end()) continue;
    if (VerifySignature(key->second, signature->second, canonical_signed)) {
      verified.emplace(key->second.keytype, key->second.public_value);
    }
  }
  if (static_cast<int64_t>(verified.size()) < role.threshold) {
    return Fail(Error::Wrap(
        fmt::format("{} was signed by {}/{} keys", role_name, verified.size(), role.threshold),
        kUnsignedMetadata));
  }
  return {};
}

namespace {

Status VerifyLengthAndHashes(std::optional<int64_t> length,
                             const std::map<std::string, std::string>& hashes,
                             const std::string& what, std::string_view data) {
  if (length && static_cast<int64_t>(data.size()) != *length) {
    return Fail(Error::Wrap(
        fmt::format("{} length {} does not match the signed length {}", what, data.size(), *length),
        kLengthOrHashMismatch));
  }
  if (hashes.empty()) return {};
  auto hasher = MultiHasher::For(hashes);
  if (!hasher) return Fail(hasher.error());
  hasher->Update(data);
  return hasher->Verify(what);
}

}  // namespace

Status VerifyMetaFile(const MetaFile& meta, const std::string& name, std::string_view data) {
  return VerifyLengthAndHashes(meta.length, meta.hashes, name, data);
}

Status TargetFile::Verify(std::string_view data) const {
  // A target always lists hashes; an empty list here would be a parsing fault, not a pass.
  if (hashes.empty()) return Fail("no hashes to verify against");
  return VerifyLengthAndHashes(length, hashes, "target " + Quote(path), data);
}

}  // namespace talmora::tuf
