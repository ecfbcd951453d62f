/*
 * Implements Sha256 on a libgcrypt handle that the constructor opens and the destructor closes;
 * Finish resets it for the next message.
 */
#include <gcrypt.h>

#include <cstring>
#include <stdexcept>

#include "base/gcrypt_library.h"
#include "base/sha256.h"

namespace talmora {
namespace {

gcry_md_hd_t Handle(void* p) { return static_cast<gcry_md_hd_t>(p); }

}  // namespace

Sha256::Sha256() : context_(nullptr) {
  RequireGcrypt();
  gcry_md_hd_t handle = nullptr;
  // Out of memory: nothing sensible can continue.
  if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) throw std::runtime_error("sha256 unavailable");
  context_ = handle;
}

Sha256::~Sha256() { gcry_md_close(Handle(context_)); }

void Sha256::Update(const void* data, size_t size) { gcry_md_write(Handle(context_), data, size); }

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  // gcry_md_read finalizes the hash and returns a pointer into the handle's buffer, so the copy
  // must come before the reset.
  std::memcpy(digest.data(), gcry_md_read(Handle(context_), GCRY_MD_SHA256), digest.size());
  gcry_md_reset(Handle(context_));
  return digest;
}

}  // namespace talmora
