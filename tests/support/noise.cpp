/*
 * Fills strings with random bytes, either fresh ones from RandomBytes or a sequence that a seeded
 * mt19937 repeats exactly.
 */
#include "support/noise.h"

#include <random>

#include "base/random.h"

namespace talmora::testing {

std::string Noise(size_t size) {
  auto bytes = RandomBytes(size).value();
  return std::string(bytes.begin(), bytes.end());
}

std::string Noise(size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 noise(seed);
  for (char& c : data) c = static_cast<char>(noise());
  return data;
}

}  // namespace talmora::testing
