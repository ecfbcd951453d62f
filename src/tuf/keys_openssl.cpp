/*
 * Checks one signature over a byte string through OpenSSL's EVP interface. Key type and scheme
 * together choose one of three paths: Ed25519, ECDSA on P-256 with SHA-256, or RSA-PSS with
 * SHA-256. Each path loads the public key, confirms that the loaded key has the expected
 * algorithm, and only then runs the shared verification routine. An unknown pairing, an unreadable
 * key and a failing OpenSSL call all give false, just as a wrong signature does.
 */
#include "tuf/keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "base/hex.h"

namespace talmora::tuf {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey FromPem(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return nullptr;
  return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Text with a PEM header is decoded as PEM; anything else must be hex for exactly 32 bytes, the
// size of a raw Ed25519 public key.
Pkey Ed25519Key(const std::string& value) {
  if (value.starts_with("-----BEGIN PUBLIC KEY-----")) return FromPem(value);
  auto raw = HexDecode(value);
  if (!raw || raw->size() != 32) return nullptr;
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

bool Verify(EVP_PKEY* key, const EVP_MD* digest, bool pss, std::span<const uint8_t> signature,
            std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* key_ctx = nullptr;
  // `key_ctx` belongs to `ctx` and is not freed separately. Ed25519 does its own hashing, so its
  // caller passes a null digest.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &key_ctx, digest, nullptr, key) != 1) return false;
  // The salt length is recovered from the signature itself, so signers may use any.
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(key_ctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(key_ctx, RSA_PSS_SALTLEN_AUTO) != 1)) {
    return false;
  }
  // Ed25519 works only through this one-shot call. Only 1 means valid; 0 and negative results are
  // both failures.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

bool IsP256(EVP_PKEY* key) {
  char group[64];
  size_t length = 0;
  return EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 &&
         std::string_view(group, length) == "prime256v1";
}

}  // namespace

bool VerifySignature(const Key& key, std::span<const uint8_t> signature, std::string_view data) {
  if (key.keytype == "ed25519" && key.scheme == "ed25519") {
    Pkey pkey = Ed25519Key(key.public_value);
    return pkey && EVP_PKEY_get_base_id(pkey.get()) == EVP_PKEY_ED25519 &&
           Verify(pkey.get(), nullptr, false, signature, data);
  }
  if ((key.keytype == "ecdsa" || key.keytype == "ecdsa-sha2-nistp256") &&
      key.scheme == "ecdsa-sha2-nistp256") {
    Pkey pkey = FromPem(key.public_value);
    return pkey && EVP_PKEY_get_base_id(pkey.get()) == EVP_PKEY_EC && IsP256(pkey.get()) &&
           Verify(pkey.get(), EVP_sha256(), false, signature, data);
  }
  if (key.keytype == "rsa" && key.scheme == "rsassa-pss-sha256") {
    Pkey pkey = FromPem(key.public_value);
    // PEM can carry a key of any algorithm, whatever `keytype` says, so the loaded key is asked.
    return pkey && EVP_PKEY_get_base_id(pkey.get()) == EVP_PKEY_RSA &&
           EVP_PKEY_get_bits(pkey.get()) >= 2048 &&
           Verify(pkey.get(), EVP_sha256(), true, signature, data);
  }
  return false;
}

}  // namespace talmora::tuf
