/*
 * Makes, stores, loads and uses Ed25519 keys through OpenSSL. Generate and Load both end in the
 * private constructor, which derives the public key's hex form and the key id once. Copies of a
 * Signer share one OpenSSL key, freed with the last of them.
 */
#include "publish/signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/hex.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace talmora::publish {

struct Signer::Key {
  EVP_PKEY* pkey = nullptr;
  // EVP_PKEY_free accepts null, so a Key whose generation or parsing failed can be destroyed as
  // usual.
  ~Key() { EVP_PKEY_free(pkey); }
};

Signer::Signer(std::shared_ptr<Key> key) : key_(std::move(key)) {
  unsigned char raw[32];
  size_t length = sizeof raw;
  EVP_PKEY_get_raw_public_key(key_->pkey, raw, &length);
  public_hex_ = HexEncode({raw, length});
  // KeyJson reads public_hex_, so that must be set first.
  keyid_ = Sha256Hex(KeyJson());
}

std::string Signer::KeyJson() const {
  // The key id is the hash of this exact text, so even an added space would change every id.
  return R"({"keytype":"ed25519","keyval":{"public":")" + public_hex_ + R"("},"scheme":"ed25519"})";
}

Result<Signer> Signer::Generate() {
  auto key = std::make_shared<Key>();
  key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key->pkey == nullptr) return Fail("cannot generate an Ed25519 key");
  return Signer(std::move(key));
}

Status Signer::Save(const std::string& path) const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key_->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return Fail("cannot encode a private key");
  }
  char* data = nullptr;
  // `data` points into memory owned by `bio`, which must live until the write is done.
  long length = BIO_get_mem_data(bio.get(), &data);
  auto file = platform::OpenFile(path, platform::Open::kWrite | platform::Open::kNew, 0600);
  if (!file) return Fail(file.error());
  std::string_view pem(data, static_cast<size_t>(length));
  if (auto written = platform::WriteAll(file->get(), pem, path); !written) return written;
  // MakeNewKeys counts on the key being durable when this returns.
  return platform::Sync(file->get(), path);
}

Result<Signer> Signer::Load(const std::string& path) {
  auto pem = platform::ReadFile(path);
  if (!pem) return Fail(Wrap("missing signing key: ", pem.error()));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
  auto key = std::make_shared<Key>();
  key->pkey = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  // The PEM reader accepts other key types too, such as RSA, so the type is checked here.
  if (key->pkey == nullptr || EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_ED25519) {
    return Fail("not an Ed25519 private key: " + path);
  }
  return Signer(std::move(key));
}

Result<std::string> Signer::SignHex(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[64];
  size_t length = sizeof signature;
  // Ed25519 takes no separate digest and signs the message in one call, hence the null arguments.
  // The 64-byte signature becomes 128 hex digits.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return Fail("signing failed");
  }
  return HexEncode({signature, length});
}

}  // namespace talmora::publish
