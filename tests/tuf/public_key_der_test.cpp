/*
 * Runs the PEM public key reader and the DER reader of ECDSA signatures over tables of accepted
 * and refused input. Both return an empty optional on refusal, so a loop first compares presence
 * with the table and looks at the parsed fields only when there are some. The inputs are literals
 * or edits of fixture keys, and no signature is verified.
 */
#include "tuf/public_key_der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature_keys.h"

namespace talmora::tuf {
namespace {

using Kind = PublicKeyInfo::Kind;

// Sizes follow from the key types: 2048 bits of RSA modulus are 256 bytes, an uncompressed P-256
// point is 1 + 32 + 32 = 65 and a compressed one 1 + 32 = 33. The edits at offset 40 fall past the
// 27 bytes of the opening line, so they damage the base64 body.
TEST(PublicKeyPem, ReadsTheKeysOfEveryAcceptedTypeAndRefusesTheRest) {
  const std::string rsa(fixtures::kRsaPem);
  struct Case {
    std::string pem;
    std::optional<Kind> kind;
    size_t key_bytes;  // modulus or point
  } cases[] = {
      {rsa, Kind::kRsa, 256},
      {std::string(fixtures::kRsa3072Pem), Kind::kRsa, 384},
      {std::string(fixtures::kEcdsaPem), Kind::kEcP256, 65},
      {std::string(fixtures::kEcdsaCompressedPem), Kind::kEcP256, 33},
      {std::string(fixtures::kEd25519Pem), Kind::kEd25519, 32},
      {"comment line\n" + rsa, Kind::kRsa, 256},
      {std::string(fixtures::kEcdsaP384Pem), std::nullopt, 0},  // another curve
      {"", std::nullopt, 0},
      {"x" + rsa, std::nullopt, 0},  // the marker must open a line
      {rsa.substr(0, rsa.size() - 30), std::nullopt, 0},
      {rsa.substr(0, 40) + "!" + rsa.substr(41), std::nullopt, 0},
      {rsa.substr(0, 40) + "=" + rsa.substr(41), std::nullopt, 0},
      {"-----BEGIN PUBLIC KEY-----\nMA==\n-----END PUBLIC KEY-----\n", std::nullopt, 0},
      {"-----BEGIN RSA PUBLIC KEY-----\n" + rsa.substr(27), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto info = ParsePublicKeyPem(c.pem);
    // Stopping on a mismatch keeps the dereference of c.kind below valid.
    ASSERT_EQ(info.has_value(), c.kind.has_value()) << c.pem;
    if (!info) continue;
    EXPECT_EQ(info->kind, *c.kind) << c.pem;
    // Ed25519 keys are returned in `point` too; RSA alone uses `modulus`.
    EXPECT_EQ(info->kind == Kind::kRsa ? info->modulus.size() : info->point.size(), c.key_bytes);
  }
}

// DER integers are signed, so a value with its top bit set needs a leading zero: 00 80 is accepted
// and returned as 80, while 00 01 is refused because its zero is superfluous.
TEST(EcdsaSignatureDer, ReadsTheShortestEncodingOnly) {
  using V = std::vector<uint8_t>;
  struct Case {
    V der;
    bool valid;
    V r, s;
  } cases[] = {
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, true, {0x01}, {0x02}},
      {{0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x02, 0x01, 0x02}, true, {0x80}, {0x02}},
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x00}, false, {}, {}},  // after the end
      {{0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, false, {}, {}},  // long length
      {{0x30, 0x80, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0, 0}, false, {}, {}},  // indefinite
      {{0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x02}, false, {}, {}},  // zero not needed
      {{0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x02}, false, {}, {}},        // negative
      {{0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x02}, false, {}, {}},              // empty integer
      {{0x30, 0x03, 0x02, 0x01, 0x01}, false, {}, {}},                          // one integer
      {{0x30, 0x06, 0x02, 0x01, 0x01, 0x03, 0x01, 0x02}, false, {}, {}},        // not an integer
      {{0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, false, {}, {}},        // not a sequence
      {{0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, false, {}, {}},        // cut short
      {{}, false, {}, {}},
  };
  for (const auto& c : cases) {
    auto signature = ParseEcdsaSignatureDer(c.der);
    ASSERT_EQ(signature.has_value(), c.valid) << ::testing::PrintToString(c.der);
    if (!signature) continue;
    EXPECT_EQ(signature->r, c.r);
    EXPECT_EQ(signature->s, c.s);
  }
}

}  // namespace
}  // namespace talmora::tuf
