#include "selfupdate/ready.h"

#include <cstdlib>

#include "base/hex.h"
#include "base/parse_int.h"
#include "base/path.h"
#include "platform/atomic_write.h"

namespace talmora::selfupdate {

Status Ready(const std::string& version, const std::string& sequence) {
  const char* home_env = std::getenv("TALMORA_LAUNCHER_HOME");
  const char* token_env = std::getenv("TALMORA_READY_TOKEN");
  const std::string home = home_env != nullptr ? home_env : "";
  const std::string token = token_env != nullptr ? token_env : "";
  if (home.empty() || token.empty()) return {};
  auto bytes = HexDecode(token);
  if (!bytes || bytes->size() != 16 || !path::IsAbs(home)) {
    return Fail("invalid launcher health handoff");
  }
  if (auto parsed = ParseInt64(sequence); !parsed) return Fail(parsed.error());
  const std::string health = path::Join(path::Join(home, ".launcher"), "health");
  return platform::AtomicWrite(path::Join(health, token), token + "\n" + version + "\n" + sequence,
                               0600);
}

}  // namespace talmora::selfupdate
