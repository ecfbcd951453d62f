// Streaming SHA-256 from the build's cryptography library (CMake's TALMORA_CRYPTO): OpenSSL on
// Linux, libgcrypt on Windows (under Wine it hashes about five times as fast as the system's
// BCrypt); both use the processor's SHA or vector instructions where present. One object per
// thread; separate objects may hash in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmora {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view data) { Update(data.data(), data.size()); }
  // Finishes the digest; the object starts over afterwards.
  Digest Finish();
  // Finish() as 64 lowercase hexadecimal digits.
  std::string FinishHex();

 private:
  void* context_;  // the library's hash state, kept opaque so the library stays out of the header
};

std::string Sha256Hex(std::string_view data);

}  // namespace talmora
