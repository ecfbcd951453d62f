// Bytes that do not compress, so that an archive of them is as large as they are.
#pragma once

#include <cstddef>
#include <string>

namespace talmora::testing {

// Different at every call.
std::string Noise(size_t size);
// The same for the same seed.
std::string Noise(size_t size, unsigned seed);

}  // namespace talmora::testing
