// An Ed25519 signing key of the repository, kept as a PEM file readable by its owner only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talmora::publish {

class Signer {
 public:
  static Result<Signer> Generate();
  // Writes the private key to `path` (0600, created exclusively: never overwrites a key).
  Status Save(const std::string& path) const;
  static Result<Signer> Load(const std::string& path);

  // The key as TUF metadata lists it, and its key id (SHA-256 of the canonical form).
  const std::string& public_hex() const { return public_hex_; }
  const std::string& keyid() const { return keyid_; }
  // The canonical JSON of the key object: {"keytype":...,"keyval":{"public":...},"scheme":...}
  std::string KeyJson() const;

  Result<std::string> SignHex(std::string_view data) const;

 private:
  struct Key;
  explicit Signer(std::shared_ptr<Key> key);
  std::shared_ptr<Key> key_;
  std::string public_hex_;
  std::string keyid_;
};

}  // namespace talmora::publish
