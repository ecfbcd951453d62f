/*
 * Implements NamedHash on libgcrypt: Start opens a digest handle for the named algorithm, Update
 * feeds it, Finish copies the result out and the destructor closes it.
 */
#include <gcrypt.h>

#include "base/gcrypt_library.h"
#include "base/named_hash.h"

namespace talmora {
namespace {

int NamedAlgorithm(std::string_view name) {
  if (name == "sha224") return GCRY_MD_SHA224;
  if (name == "sha256") return GCRY_MD_SHA256;
  if (name == "sha384") return GCRY_MD_SHA384;
  if (name == "sha512") return GCRY_MD_SHA512;
  return GCRY_MD_NONE;
}

gcry_md_hd_t HashHandle(void* p) { return static_cast<gcry_md_hd_t>(p); }

}  // namespace

std::unique_ptr<NamedHash> NamedHash::Start(std::string_view name) {
  RequireGcrypt();
  int algorithm = NamedAlgorithm(name);
  if (algorithm == GCRY_MD_NONE) return nullptr;
  gcry_md_hd_t handle = nullptr;
  // A failed open gives the caller the same null as an unknown name.
  if (gcry_md_open(&handle, algorithm, 0) != 0) return nullptr;
  return std::unique_ptr<NamedHash>(new NamedHash(handle, algorithm));
}

NamedHash::~NamedHash() { gcry_md_close(HashHandle(state_)); }

void NamedHash::Update(std::string_view data) {
  gcry_md_write(HashHandle(state_), data.data(), data.size());
}

std::vector<uint8_t> NamedHash::Finish() {
  // gcry_md_read finalizes the hash and returns a pointer into the handle's own buffer, so the
  // bytes are copied; sha224, for example, yields 28.
  const unsigned char* digest = gcry_md_read(HashHandle(state_), algorithm_);
  return std::vector<uint8_t>(digest, digest + gcry_md_get_algo_dlen(algorithm_));
}

}  // namespace talmora
