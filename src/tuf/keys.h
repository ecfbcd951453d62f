// Public keys of TUF metadata and signature checks for the schemes we accept: "ed25519",
// "ecdsa-sha2-nistp256" and "rsassa-pss-sha256". A key of any other type or scheme can never
// verify a signature, so it never counts towards a threshold.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talmora::tuf {

struct Key {
  std::string keytype;
  std::string scheme;
  std::string public_value;  // keyval.public: hex for ed25519, PEM otherwise

  bool operator==(const Key&) const = default;
};

// True only when `signature` is a valid signature of `data` by `key`.
bool VerifySignature(const Key& key, std::span<const uint8_t> signature, std::string_view data);

}  // namespace talmora::tuf
