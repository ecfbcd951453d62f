// Hashing a stream against every digest a signed description lists. Unknown algorithms fail:
// a hash we cannot check must not be silently skipped.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talmora::tuf {

class MultiHasher {
 public:
  // `expected`: algorithm name ("sha256", "sha512", ...) -> hex digest.
  static Result<MultiHasher> For(const std::map<std::string, std::string>& expected);
  ~MultiHasher();
  MultiHasher(MultiHasher&&) noexcept;
  MultiHasher& operator=(MultiHasher&&) noexcept;

  void Update(std::string_view data);
  // Compares every digest; `what` names the data in the error.
  Status Verify(const std::string& what);

 private:
  struct Digest;
  MultiHasher() = default;
  std::vector<std::unique_ptr<Digest>> digests_;
};

}  // namespace talmora::tuf
