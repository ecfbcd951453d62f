// Which target paths a delegated role may sign for: shell-style patterns matched segment by
// segment, or prefixes of the SHA-256 of the path.
#include "base/sha256.h"
#include "tuf/metadata.h"
#include "tuf/path_pattern.h"

namespace talmora::tuf {

bool DelegatedRole::IsDelegatedPath(const std::string& target_path) const {
  if (path_hash_prefixes) {
    std::string digest = Sha256Hex(target_path);
    for (const auto& prefix : *path_hash_prefixes) {
      if (digest.starts_with(prefix)) return true;
    }
    return false;
  }
  auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t slash = text.find('/', start);
      parts.push_back(text.substr(start, slash - start));
      if (slash == std::string::npos) return parts;
      start = slash + 1;
    }
  };
  const auto target_parts = split(target_path);
  for (const auto& pattern : paths.value_or(std::vector<std::string>{})) {
    const auto pattern_parts = split(pattern);
    if (pattern_parts.size() != target_parts.size()) continue;
    bool all = true;
    for (size_t i = 0; all && i < pattern_parts.size(); ++i) {
      all = PathPatternMatches(pattern_parts[i], target_parts[i]);
    }
    if (all) return true;
  }
  return false;
}

}  // namespace talmora::tuf
