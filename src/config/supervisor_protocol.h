// What `bootstrap` (the supervisor) and the launcher builds it starts agree on: the launcher's
// flags the supervisor relies on, the environment it hands over, the health file's text and the
// exit status that asks for a restart. Both sides are built from these constants, so a change
// here changes the contract with launcher builds already shipped: keep them as they are.
#pragma once

#include <cstddef>
#include <string>

namespace talmora::config {

// The supervisor starts every build with "-config" and its home's configuration.
inline constexpr char kConfigFlag[] = "config";
// Either makes a launcher run without a window (as does asking for help, or a command line the
// launcher refuses): such a run has no health to wait for.
inline constexpr char kActionFlag[] = "action";
inline constexpr char kVersionFlag[] = "version";

// The supervisor's home, absolute: the launcher runs supervised when it is set and not empty.
inline constexpr char kLauncherHomeVariable[] = "TALMORA_LAUNCHER_HOME";
// The token of one desktop start (empty for a run without window); it names the health file.
inline constexpr char kReadyTokenVariable[] = "TALMORA_READY_TOKEN";
// Random bytes in a token; the variable holds them as lowercase hexadecimal digits.
inline constexpr std::size_t kReadyTokenBytes = 16;

// The health file's whole content: the token, the build's version and its sequence in decimal,
// one per line, with no line feed at the end.
inline std::string HealthText(const std::string& token, const std::string& version,
                              const std::string& sequence) {
  return token + "\n" + version + "\n" + sequence;
}

// A launcher that ends with this status asks the supervisor to choose and start a build again,
// so that a staged build takes over.
inline constexpr int kRestartStatus = 23;

}  // namespace talmora::config
