#include "base/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace talmora {
namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Fetched once: the implicit lookup inside EVP_DigestInit would repeat it for every digest.
const EVP_MD* Algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Out of memory or a broken OpenSSL installation: nothing sensible can continue.
  if (context_ == nullptr || EVP_DigestInit_ex(Ctx(context_), Algorithm(), nullptr) != 1) {
    throw std::runtime_error("sha256 unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(context_)); }

void Sha256::Update(const void* data, size_t size) { EVP_DigestUpdate(Ctx(context_), data, size); }

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(Ctx(context_), digest.data(), &length);
  EVP_DigestInit_ex(Ctx(context_), Algorithm(), nullptr);
  return digest;
}

}  // namespace talmora
