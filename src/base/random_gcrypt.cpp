#include <gcrypt.h>

#include "base/gcrypt_library.h"
#include "base/random.h"

namespace talmora {

Result<std::vector<uint8_t>> RandomBytes(size_t count) {
  RequireGcrypt();
  std::vector<uint8_t> bytes(count);
  // libgcrypt's generator ends the program itself when the system cannot seed it.
  if (count > 0) gcry_randomize(bytes.data(), count, GCRY_STRONG_RANDOM);
  return bytes;
}

}  // namespace talmora
