/*
 * Draws eight random bytes and copies them into an integer, passing on any error.
 */
#include "base/random.h"

#include <cstring>

namespace talmora {

Result<uint64_t> RandomUint64() {
  auto bytes = RandomBytes(sizeof(uint64_t));
  if (!bytes) return Fail(bytes.error());
  uint64_t value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

}  // namespace talmora
