// A signed TUF repository built by the independent @tufjs/models implementation
// (tests/tuf-tools/tufrepo.js), changed step by step as a test publishes or attacks it.
#pragma once

#include <string>

namespace talmora::testing {

class TufRepo {
 public:
  explicit TufRepo(std::string directory) : directory_(std::move(directory)) {}

  // Applies a JSON list of operations ("init", "key", "target", "delegate", "root", "publish");
  // fails the test when the builder fails.
  void Apply(const std::string& operations_json) const;

  const std::string& directory() const { return directory_; }
  std::string metadata() const { return directory_ + "/metadata"; }
  std::string targets() const { return directory_ + "/targets"; }
  std::string trusted_root() const { return directory_ + "/root.json"; }

 private:
  std::string directory_;
};

}  // namespace talmora::testing
