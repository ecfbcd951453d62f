/*
 * Fills a buffer from OpenSSL's RAND_bytes, where 1 means success; a zero count skips the call.
 */
#include "base/random.h"

#include <openssl/rand.h>

namespace talmora {

Result<std::vector<uint8_t>> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return Fail("random source unavailable");
  }
  return bytes;
}

}  // namespace talmora
