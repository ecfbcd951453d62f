// A hash chosen by the name signed metadata gives it: "sha224", "sha256", "sha384" or "sha512",
// from the build's cryptography library (OpenSSL on Linux, libgcrypt on Windows). One object
// per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace talmora {

class NamedHash {
 public:
  // Null for a name that is none of the four.
  static std::unique_ptr<NamedHash> Start(std::string_view name);
  ~NamedHash();
  NamedHash(const NamedHash&) = delete;
  NamedHash& operator=(const NamedHash&) = delete;

  void Update(std::string_view data);
  // The digest of everything given to Update; call once.
  std::vector<uint8_t> Finish();

 private:
  NamedHash(void* state, int algorithm) : state_(state), algorithm_(algorithm) {}
  void* state_;  // the library's hash state, kept opaque so the library stays out of the header
  // The library's number for the algorithm, where its state does not know it (libgcrypt).
  [[maybe_unused]] int algorithm_;
};

}  // namespace talmora
