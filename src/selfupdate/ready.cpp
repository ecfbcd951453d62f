#include "selfupdate/ready.h"

#include <cstdlib>

#include "base/hex.h"
#include "base/parse_int.h"
#include "base/path.h"
#include "config/supervisor_protocol.h"
#include "platform/atomic_write.h"
#include "selfupdate/home_layout.h"

namespace talmora::selfupdate {

Status Ready(const std::string& version, const std::string& sequence) {
  const char* home_env = std::getenv(config::kLauncherHomeVariable);
  const char* token_env = std::getenv(config::kReadyTokenVariable);
  const std::string home = home_env != nullptr ? home_env : "";
  const std::string token = token_env != nullptr ? token_env : "";
  if (home.empty() || token.empty()) return {};
  auto bytes = HexDecode(token);
  if (!bytes || bytes->size() != config::kReadyTokenBytes || !path::IsAbs(home)) {
    return Fail("invalid launcher health handoff");
  }
  if (auto parsed = ParseInt64(sequence); !parsed) return Fail(parsed.error());
  return platform::AtomicWrite(HealthPath(home, token),
                               config::HealthText(token, version, sequence), 0600);
}

}  // namespace talmora::selfupdate
