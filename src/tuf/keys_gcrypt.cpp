// Signature checks on libgcrypt (the Windows build): Ed25519 and ECDSA P-256 by the library,
// RSA-PSS by our own EMSA-PSS check (RFC 8017, 9.1.2) around the library's modular power,
// because libgcrypt wants the salt length told while OpenSSL, and so the Linux build, recovers
// it from the signature; this way both accept the same signatures.
#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/gcrypt_library.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "tuf/keys.h"
#include "tuf/public_key_der.h"

namespace talmora::tuf {
namespace {

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;
struct MpiFree {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiFree>;

// The order of the Ed25519 group, little-endian as signatures carry it.
constexpr std::array<uint8_t, 32> kEd25519Order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S below the group order, as OpenSSL requires: otherwise S + order would be a second valid
// signature of the same message.
bool CanonicalScalar(std::span<const uint8_t> s) {
  // Starts at the last byte, the most significant in little-endian order, and lets the first
  // difference decide. `s` must not be longer than the 32-byte order.
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] != kEd25519Order[i]) return s[i] < kEd25519Order[i];
  }
  // Equal to the order is refused too, since S must be strictly below it.
  return false;
}

// A null expression from a failed Build counts as a failed check, so callers can pass Build's
// results on untested.
bool VerifySexp(const Sexp& signature, const Sexp& data, const Sexp& key) {
  return signature && data && key && gcry_pk_verify(signature.get(), data.get(), key.get()) == 0;
}

// Each %b in `format` consumes two arguments, an int length and then a pointer to the bytes.
// Returns null if libgcrypt rejects the expression.
Sexp Build(const char* format, auto... values) {
  gcry_sexp_t sexp = nullptr;
  if (gcry_sexp_build(&sexp, nullptr, format, values...) != 0) return nullptr;
  return Sexp(sexp);
}

// %b reads its length as an int from variable arguments, where a size_t would have the wrong type.
int Size(size_t size) { return static_cast<int>(size); }

// Takes the key either as PEM or as the hex of its 32 raw bytes, and brings both to `raw` before
// building the expressions.
bool VerifyEd25519(const std::string& public_value, std::span<const uint8_t> signature,
                   std::string_view data) {
  std::vector<uint8_t> raw;
  if (public_value.starts_with("-----BEGIN PUBLIC KEY-----")) {
    auto info = ParsePublicKeyPem(public_value);
    if (!info || info->kind != PublicKeyInfo::Kind::kEd25519) return false;
    raw = std::move(info->point);
  } else {
    auto decoded = HexDecode(public_value);
    if (!decoded || decoded->size() != 32) return false;
    raw = std::move(*decoded);
  }
  // The signature is R then S, 32 bytes each. The size test must come first: subspan(32) and the
  // fixed-length reads below rely on it.
  if (signature.size() != 64 || !CanonicalScalar(signature.subspan(32))) return false;
  Sexp key = Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", Size(raw.size()),
                   raw.data());
  Sexp sig =
      Build("(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32, signature.data() + 32);
  Sexp message =
      Build("(data (flags eddsa) (hash-algo sha512) (value %b))", Size(data.size()), data.data());
  return VerifySexp(sig, message, key);
}

// The signature arrives as DER, which is split into r and s because libgcrypt takes them as
// separate values.
bool VerifyEcdsaP256(const std::string& public_value, std::span<const uint8_t> signature,
                     std::string_view data) {
  auto info = ParsePublicKeyPem(public_value);
  if (!info || info->kind != PublicKeyInfo::Kind::kEcP256) return false;
  auto parsed = ParseEcdsaSignatureDer(signature);
  if (!parsed) return false;
  Sha256 hash;
  hash.Update(data);
  const Sha256::Digest digest = hash.Finish();
  Sexp key = Build("(public-key (ecc (curve \"NIST P-256\") (q %b)))", Size(info->point.size()),
                   info->point.data());
  Sexp sig = Build("(sig-val (ecdsa (r %b) (s %b)))", Size(parsed->r.size()), parsed->r.data(),
                   Size(parsed->s.size()), parsed->s.data());
  // The raw flag makes libgcrypt use the value as it is, so it must be the SHA-256 digest and not
  // the message.
  Sexp message = Build("(data (flags raw) (value %b))", Size(digest.size()), digest.data());
  return VerifySexp(sig, message, key);
}

// Reads big-endian bytes as a non-negative number, so a set top bit is not taken for a sign.
// Returns null on failure.
Mpi Unsigned(std::span<const uint8_t> bytes) {
  gcry_mpi_t mpi = nullptr;
  if (gcry_mpi_scan(&mpi, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0) {
    return nullptr;
  }
  return Mpi(mpi);
}

// MGF1 with SHA-256: `length` bytes of SHA-256(seed || counter) for counters 0, 1, ...
std::vector<uint8_t> Mgf1Sha256(std::span<const uint8_t> seed, size_t length) {
  std::vector<uint8_t> mask;
  for (uint32_t counter = 0; mask.size() < length; ++counter) {
    // The counter goes in as four bytes, most significant first.
    const uint8_t count[4] = {static_cast<uint8_t>(counter >> 24),
                              static_cast<uint8_t>(counter >> 16),
                              static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    Sha256 hash;
    hash.Update(seed.data(), seed.size());
    hash.Update(count, sizeof count);
    const auto block = hash.Finish();
    mask.insert(mask.end(), block.begin(), block.end());
  }
  // Whole blocks overshoot: for 223 bytes, seven blocks give 224 and the last byte is dropped.
  mask.resize(length);
  return mask;
}

// Raises the signature to the public exponent to recover the encoded message, laid out as masked
// block, 32-byte hash, 0xbc. The hash seeds the mask that uncovers the salt, and hashing the
// message again with that salt must reproduce it.
bool VerifyRsaPss(const std::string& public_value, std::span<const uint8_t> signature,
                  std::string_view data) {
  auto info = ParsePublicKeyPem(public_value);
  if (!info || info->kind != PublicKeyInfo::Kind::kRsa) return false;
  Mpi n = Unsigned(info->modulus), e = Unsigned(info->exponent), s = Unsigned(signature);
  if (!n || !e || !s) return false;
  const unsigned modulus_bits = gcry_mpi_get_nbits(n.get());
  const size_t modulus_bytes = (modulus_bits + 7) / 8;
  // A signature value of n or more is refused, because adding n would otherwise give a second
  // signature with the same power.
  if (modulus_bits < 2048 || signature.size() > modulus_bytes ||
      gcry_mpi_cmp(s.get(), n.get()) >= 0) {
    return false;
  }
  Mpi m(gcry_mpi_new(modulus_bits));
  gcry_mpi_powm(m.get(), s.get(), e.get(), n.get());
  std::vector<uint8_t> decoded(modulus_bytes);
  size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, decoded.data(), decoded.size(), &written, m.get()) != 0) {
    return false;
  }
  // The print leaves out leading zero bytes and starts at the front of the buffer. If it wrote 255
  // of 256 bytes, the rotation moves the unused zero from the end to the front, restoring the
  // fixed width that the offsets below need.
  std::rotate(decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(written), decoded.end());

  // The encoded message has one bit less than the modulus: a whole leading byte when the
  // modulus has 8k+1 bits, which must then be zero.
  const size_t em_bits = modulus_bits - 1;
  std::span<const uint8_t> em(decoded);
  if (em.size() > (em_bits + 7) / 8) {
    if (em[0] != 0) return false;
    em = em.subspan(1);
  }
  constexpr size_t kHashSize = 32;
  // The minimum size leaves at least one byte for the masked block, so the accesses to its first
  // byte are in range.
  if (em.size() < kHashSize + 2 || em.back() != 0xbc) return false;
  const size_t db_size = em.size() - kHashSize - 1;
  const auto masked_db = em.first(db_size);
  const auto h = em.subspan(db_size, kHashSize);
  // Keeps the bits of the first byte that belong to the encoded message. A 2048-bit modulus gives
  // em_bits 2047 in 256 bytes, so the shift is 1 and the mask 0x7f; with 2049 bits the shift is 0
  // and the mask 0xff.
  const uint8_t top_mask = static_cast<uint8_t>(0xff >> (8 * em.size() - em_bits));
  if ((masked_db[0] & ~top_mask) != 0) return false;
  std::vector<uint8_t> db = Mgf1Sha256(h, db_size);
  for (size_t i = 0; i < db_size; ++i) db[i] ^= masked_db[i];
  // The generated mask also covers the unused top bits, so they are cleared before the padding is
  // read.
  db[0] &= top_mask;
  // The salt's length is whatever the padding leaves: zeros, then 0x01, then the salt.
  size_t i = 0;
  while (i + 1 < db_size && db[i] == 0) ++i;
  // The scan stops at the last byte at the latest, so the index is valid even for an all-zero
  // block, which fails here. If 0x01 is the last byte, the salt is empty.
  if (db[i] != 0x01) return false;
  std::span<const uint8_t> salt = std::span<const uint8_t>(db).subspan(i + 1);

  Sha256 message;
  message.Update(data);
  const auto message_hash = message.Finish();
  const uint8_t zeros[8] = {};
  Sha256 check;
  // The signed hash covers eight zero bytes, the message's digest and the salt, in that order.
  check.Update(zeros, sizeof zeros);
  check.Update(message_hash.data(), message_hash.size());
  check.Update(salt.data(), salt.size());
  const auto expected = check.Finish();
  return std::equal(h.begin(), h.end(), expected.begin());
}

}  // namespace

// Key type and scheme must both match before a check is chosen, and any other pair gives false.
// RequireGcrypt runs ahead of every library call.
bool VerifySignature(const Key& key, std::span<const uint8_t> signature, std::string_view data) {
  RequireGcrypt();
  if (key.keytype == "ed25519" && key.scheme == "ed25519") {
    return VerifyEd25519(key.public_value, signature, data);
  }
  // Both spellings of the key type lead to the same P-256 check.
  if ((key.keytype == "ecdsa" || key.keytype == "ecdsa-sha2-nistp256") &&
      key.scheme == "ecdsa-sha2-nistp256") {
    return VerifyEcdsaP256(key.public_value, signature, data);
  }
  if (key.keytype == "rsa" && key.scheme == "rsassa-pss-sha256") {
    return VerifyRsaPss(key.public_value, signature, data);
  }
  return false;
}

}  // namespace talmora::tuf
