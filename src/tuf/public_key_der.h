// The public keys TUF metadata carries in PEM ("-----BEGIN PUBLIC KEY-----", a DER
// SubjectPublicKeyInfo) and the DER form of ECDSA signatures, read by our own strict DER reader
// for the build whose cryptography library (libgcrypt) has no such reader: the shortest
// encoding of each length and integer only, nothing left over, so that one key or signature has
// one encoding, as OpenSSL insists. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talmora::tuf {

struct PublicKeyInfo {
  enum class Kind { kRsa, kEcP256, kEd25519 };
  Kind kind = Kind::kRsa;
  std::vector<uint8_t> modulus;   // RSA: big-endian, no leading zero byte
  std::vector<uint8_t> exponent;  // RSA: likewise
  std::vector<uint8_t> point;     // P-256: the SEC1 point as given; Ed25519: the 32 key bytes
};

// The key of the first "PUBLIC KEY" PEM block of `pem`: RSA (rsaEncryption), EC on the named
// curve P-256 (prime256v1), or Ed25519. Nothing for any other key, or any encoding fault.
std::optional<PublicKeyInfo> ParsePublicKeyPem(std::string_view pem);

struct EcdsaSignature {
  std::vector<uint8_t> r, s;  // big-endian, no leading zero byte; both positive
};

// SEQUENCE { INTEGER r, INTEGER s } in DER, and nothing after it.
std::optional<EcdsaSignature> ParseEcdsaSignatureDer(std::span<const uint8_t> der);

}  // namespace talmora::tuf
