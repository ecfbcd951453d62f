// Cryptographically secure random values from the cryptography library's generator (OpenSSL's
// on Linux, libgcrypt's on Windows), seeded by the system.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace talmora {

Result<std::vector<uint8_t>> RandomBytes(size_t count);
Result<uint64_t> RandomUint64();

}  // namespace talmora
