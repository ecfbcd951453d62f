/*
 * Takes the home and token from the environment, checks them and the build sequence, and only then
 * writes the health file that the waiting supervisor looks for.
 */
#include "selfupdate/ready.h"

#include <cstdlib>

#include "base/hex.h"
#include "base/parse_int.h"
#include "base/path.h"
#include "config/supervisor_protocol.h"
#include "platform/atomic_write.h"
#include "platform/environment.h"
#include "selfupdate/home_layout.h"

namespace talmora::selfupdate {

Status Ready(const std::string& version, const std::string& sequence) {
  const std::string home =
      platform::EnvironmentVariable(config::kLauncherHomeVariable).value_or("");
  const std::string token = platform::EnvironmentVariable(config::kReadyTokenVariable).value_or("");
  // RunHeadless hands its child an empty token, so this return is the normal path there and not an
  // error.
  if (home.empty() || token.empty()) return {};
  auto bytes = HexDecode(token);
  if (!bytes || bytes->size() != config::kReadyTokenBytes || !path::IsAbs(home)) {
    return Fail("invalid launcher health handoff");
  }
  // Parsed only as a check: the number is dropped and the caller's own text goes into the file.
  if (auto parsed = ParseInt64(sequence); !parsed) return Fail(parsed.error());
  // The supervisor polls this path while the launcher runs; the atomic write keeps it from reading
  // half a confirmation.
  return platform::AtomicWrite(HealthPath(home, token),
                               config::HealthText(token, version, sequence), 0600);
}

}  // namespace talmora::selfupdate
