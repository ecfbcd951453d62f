#include "base/gcrypt_library.h"

#include <gcrypt.h>

#include <stdexcept>

namespace talmora {

void RequireGcrypt() {
  static const bool ready = [] {
    // A library older than the headers we were built with: nothing sensible can continue.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      throw std::runtime_error("libgcrypt " GCRYPT_VERSION " or later required");
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

}  // namespace talmora
