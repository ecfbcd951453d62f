// One table for every build: whichever cryptography library checks signatures (OpenSSL on
// Linux, libgcrypt on Windows), it accepts and refuses the same ones.
#include "tuf/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"
#include "signature_keys.h"

namespace talmora::tuf {
namespace {

using namespace fixtures;  // NOLINT: the generated keys

std::vector<uint8_t> Bytes(std::string_view hex) { return HexDecode(std::string(hex)).value(); }

// Takes the vector by value, so the caller's signature stays intact for other rows. XOR with 0x01
// turns 0x40 into 0x41 and 0x41 into 0x40, so the byte is sure to differ. The index must be below
// the size.
std::vector<uint8_t> FlipBit(std::vector<uint8_t> bytes, size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

// Works on a copy too. The length grows by one while the original bytes stay a valid signature, so
// only a verifier that checks for trailing data refuses the result.
std::vector<uint8_t> Append(std::vector<uint8_t> bytes, uint8_t byte) {
  bytes.push_back(byte);
  return bytes;
}

// S + L, where L is the order of the Ed25519 group: the same point equation holds, so only the
// check that S is below L refuses it.
std::vector<uint8_t> Ed25519Malleated(std::vector<uint8_t> signature) {
  // Little-endian, as Ed25519 stores S: the first byte is the lowest and the closing 0x10 the
  // highest, so the addition below can run from index 0 upwards.
  const uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds byte by byte, as on paper. S fills bytes 32 to 63, after the 32 bytes of R, so the
  // signature must hold at least 64 bytes. With 0xff in S and 0xed in the order, the sum is 0x1ec:
  // 0xec is stored and 1 carried on.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // No carry is left over for a valid signature: S is below L and L is below 2^253, so the sum
  // fits in the 32 bytes.
  return signature;
}

// A DER INTEGER written with a zero byte it does not need, the same value otherwise.
std::vector<uint8_t> EcdsaPaddedR(const std::vector<uint8_t>& der) {
  // Edits the encoding in place at fixed offsets. This relies on one-byte lengths, which hold for
  // P-256: the two integers take at most 33 bytes each, so the sequence body is at most 70 bytes,
  // and 71 after the edit is still under 128.
  std::vector<uint8_t> out = der;
  // 30 len 02 rlen r... : one more byte in the sequence and in r.
  out[1] += 1;
  // Both lengths must grow with the inserted byte. Otherwise the signature would be refused for
  // broken framing and the row would not test the shortest-form rule.
  out[3] += 1;
  // Index 4 is the first byte of r. DER allows a leading zero only when the next byte has its top
  // bit set, so a second zero, or one before a byte under 0x80, is surplus.
  out.insert(out.begin() + 4, 0x00);
  return out;
}

// Valid signatures are the base rows; the others mostly change one thing, such as the data, a
// signature byte, the key or the scheme, so a wrong verdict points at one check.
TEST(VerifySignature, AcceptsValidSignaturesOfEveryKeyTypeAndNothingElse) {
  const std::string message(kSignedMessage);
  // Used again in the ECDSA rows as 64 raw bytes, to show that a signature which is not DER is
  // refused there.
  const auto ed = Bytes(kEd25519Signature);
  const auto ecdsa = Bytes(kEcdsaSignature);
  // Base for the altered RSA rows. The cut row drops the first byte rather than the last, and the
  // flipped byte is at index 100, so the signature must be longer than that.
  const auto pss = Bytes(kRsaPssSalt32Signature);
  // Held as std::string because rows build broken keys from them. Dropping two hex digits removes
  // one key byte, while putting zz in their place keeps the length and spoils only the digits. In
  // the RSA key, one character is replaced by an exclamation mark, which is not in the base64
  // alphabet.
  const std::string ed_key(kEd25519Hex), ed_pem(kEd25519Pem), ec_pem(kEcdsaPem), rsa_pem(kRsaPem);
  struct Case {
    const char* what;
    // Filled by position: key type, scheme, then the public value as hex or PEM. Type and scheme
    // are varied separately, since a known type with a scheme that does not belong to it must be
    // refused.
    Key key;
    std::vector<uint8_t> signature;
    std::string data;
    // False stands for a signature that does not match as well as for a key that cannot be read or
    // a type that is unknown: the verifier answers all of these with a plain false.
    bool valid;
  } cases[] = {
      // Ed25519
      {"ed25519, hex key", {"ed25519", "ed25519", ed_key}, ed, message, true},
      {"ed25519, PEM key", {"ed25519", "ed25519", ed_pem}, ed, message, true},
      {"ed25519, other data", {"ed25519", "ed25519", ed_key}, ed, message + " ", false},
      {"ed25519, R changed", {"ed25519", "ed25519", ed_key}, FlipBit(ed, 0), message, false},
      {"ed25519, S changed", {"ed25519", "ed25519", ed_key}, FlipBit(ed, 40), message, false},
      {"ed25519, S + L", {"ed25519", "ed25519", ed_key}, Ed25519Malleated(ed), message, false},
      {"ed25519, other key",
       {"ed25519", "ed25519", std::string(kEd25519OtherHex)},
       ed,
       message,
       false},
      {"ed25519, other PEM key",
       {"ed25519", "ed25519", std::string(kEd25519OtherPem)},
       ed,
       message,
       false},
      {"ed25519, signature cut",
       {"ed25519", "ed25519", ed_key},
       {ed.begin(), ed.end() - 1},
       message,
       false},
      {"ed25519, signature longer", {"ed25519", "ed25519", ed_key}, Append(ed, 0), message, false},
      {"ed25519, empty signature", {"ed25519", "ed25519", ed_key}, {}, message, false},
      {"ed25519, key cut", {"ed25519", "ed25519", ed_key.substr(2)}, ed, message, false},
      {"ed25519, key not hex", {"ed25519", "ed25519", "zz" + ed_key.substr(2)}, ed, message, false},
      {"ed25519, ECDSA PEM key", {"ed25519", "ed25519", ec_pem}, ed, message, false},
      {"ed25519 key, ECDSA scheme", {"ed25519", "ecdsa-sha2-nistp256", ed_key}, ed, message, false},
      // ECDSA P-256
      {"ecdsa", {"ecdsa", "ecdsa-sha2-nistp256", ec_pem}, ecdsa, message, true},
      {"ecdsa-sha2-nistp256",
       {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", ec_pem},
       ecdsa,
       message,
       true},
      {"ecdsa, compressed point",
       {"ecdsa", "ecdsa-sha2-nistp256", std::string(kEcdsaCompressedPem)},
       ecdsa,
       message,
       true},
      {"ecdsa, other data", {"ecdsa", "ecdsa-sha2-nistp256", ec_pem}, ecdsa, message + " ", false},
      {"ecdsa, signature changed",
       {"ecdsa", "ecdsa-sha2-nistp256", ec_pem},
       FlipBit(ecdsa, ecdsa.size() - 1),
       message,
       false},
      {"ecdsa, byte after the DER",
       {"ecdsa", "ecdsa-sha2-nistp256", ec_pem},
       Append(ecdsa, 0),
       message,
       false},
      {"ecdsa, integer not in its shortest form",
       {"ecdsa", "ecdsa-sha2-nistp256", ec_pem},
       EcdsaPaddedR(ecdsa),
       message,
       false},
      {"ecdsa, raw 64 bytes", {"ecdsa", "ecdsa-sha2-nistp256", ec_pem}, ed, message, false},
      {"ecdsa, other key",
       {"ecdsa", "ecdsa-sha2-nistp256", std::string(kEcdsaOtherPem)},
       ecdsa,
       message,
       false},
      {"ecdsa, P-384 key",
       {"ecdsa", "ecdsa-sha2-nistp256", std::string(kEcdsaP384Pem)},
       Bytes(kEcdsaP384Signature),
       message,
       false},
      {"ecdsa, RSA key", {"ecdsa", "ecdsa-sha2-nistp256", rsa_pem}, ecdsa, message, false},
      {"ecdsa, key PEM cut",
       {"ecdsa", "ecdsa-sha2-nistp256", ec_pem.substr(0, 60)},
       ecdsa,
       message,
       false},
      {"ecdsa, key of another scheme",
       {"ecdsa", "ecdsa-sha2-nistp384", ec_pem},
       ecdsa,
       message,
       false},
      // RSA-PSS with SHA-256, any salt length
      {"rsa-pss, salt 32", {"rsa", "rsassa-pss-sha256", rsa_pem}, pss, message, true},
      {"rsa-pss, salt 0",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       Bytes(kRsaPssSalt0Signature),
       message,
       true},
      {"rsa-pss, longest salt",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       Bytes(kRsaPssSaltMaxSignature),
       message,
       true},
      {"rsa-pss, 3072 bits",
       {"rsa", "rsassa-pss-sha256", std::string(kRsa3072Pem)},
       Bytes(kRsa3072PssSignature),
       message,
       true},
      {"rsa-pss, 1024 bits",
       {"rsa", "rsassa-pss-sha256", std::string(kRsa1024Pem)},
       Bytes(kRsa1024PssSignature),
       message,
       false},
      {"rsa-pss, other data", {"rsa", "rsassa-pss-sha256", rsa_pem}, pss, message + " ", false},
      {"rsa-pss, signature changed",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       FlipBit(pss, 100),
       message,
       false},
      {"rsa-pss, signature cut",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       {pss.begin() + 1, pss.end()},
       message,
       false},
      {"rsa-pss, signature longer",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       Append(pss, 0),
       message,
       false},
      {"rsa-pss, PKCS #1 v1.5 signature",
       {"rsa", "rsassa-pss-sha256", rsa_pem},
       Bytes(kRsaPkcs1Signature),
       message,
       false},
      {"rsa-pss, other key",
       {"rsa", "rsassa-pss-sha256", std::string(kRsaOtherPem)},
       pss,
       message,
       false},
      {"rsa-pss, ECDSA key", {"rsa", "rsassa-pss-sha256", ec_pem}, pss, message, false},
      {"rsa-pss, key PEM garbled",
       {"rsa", "rsassa-pss-sha256", rsa_pem.substr(0, 40) + "!" + rsa_pem.substr(41)},
       pss,
       message,
       false},
      {"rsa, PKCS #1 v1.5 scheme",
       {"rsa", "rsassa-pkcs1v15-sha256", rsa_pem},
       Bytes(kRsaPkcs1Signature),
       message,
       false},
      // Anything else
      {"unknown key type", {"dsa", "ed25519", ed_key}, ed, message, false},
      {"empty key", {"ed25519", "ed25519", ""}, ed, message, false},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists the failing rows by name.
  for (const auto& c : cases) {
    EXPECT_EQ(VerifySignature(c.key, c.signature, c.data), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace talmora::tuf
