#include "base/random.h"

#include <openssl/rand.h>

#include <cstring>

namespace talmora {

Result<std::vector<uint8_t>> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    return Fail("random source unavailable");
  }
  return bytes;
}

Result<uint64_t> RandomUint64() {
  auto bytes = RandomBytes(sizeof(uint64_t));
  if (!bytes) return Fail(bytes.error());
  uint64_t value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

}  // namespace talmora
