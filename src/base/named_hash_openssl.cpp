/*
 * Implements NamedHash on OpenSSL's EVP interface. Start picks a fetched algorithm and prepares a
 * context, which the object owns until its destructor frees it; Update and Finish work on that
 * context.
 */
#include <openssl/evp.h>

#include "base/named_hash.h"

namespace talmora {
namespace {

// Fetched once: the implicit lookup inside EVP_DigestInit would repeat it for every hash.
const EVP_MD* NamedAlgorithm(std::string_view name) {
  // Function-local statics are initialized once even when threads race here. A failed fetch leaves
  // a null pointer, which Start treats like an unknown name.
  static EVP_MD* const sha224 = EVP_MD_fetch(nullptr, "SHA224", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  if (name == "sha224") return sha224;
  if (name == "sha256") return sha256;
  if (name == "sha384") return sha384;
  if (name == "sha512") return sha512;
  return nullptr;
}

EVP_MD_CTX* HashContext(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

std::unique_ptr<NamedHash> NamedHash::Start(std::string_view name) {
  const EVP_MD* md = NamedAlgorithm(name);
  if (md == nullptr) return nullptr;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so this covers both a failed allocation and a failed init.
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return std::unique_ptr<NamedHash>(new NamedHash(ctx, 0));
}

NamedHash::~NamedHash() { EVP_MD_CTX_free(HashContext(state_)); }

void NamedHash::Update(std::string_view data) {
  EVP_DigestUpdate(HashContext(state_), data.data(), data.size());
}

std::vector<uint8_t> NamedHash::Finish() {
  // Sized for the largest digest, then cut to the length OpenSSL reports, such as 48 for sha384.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(HashContext(state_), out.data(), &length);
  out.resize(length);
  return out;
}

}  // namespace talmora
