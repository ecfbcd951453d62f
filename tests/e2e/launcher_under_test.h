// The launcher program that end-to-end tests start (its target's TALMORA_LAUNCHER_BINARY), and
// the platform that the builds they publish are for. A run of the same tests against another
// build of the launcher names it in the environment: TALMORA_LAUNCHER_UNDER_TEST (launcher.exe
// of the windows tree, say), TALMORA_PLATFORM_UNDER_TEST (its platform, "windows-amd64") and
// TALMORA_EMULATOR (the program that runs it here, Wine).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "support/launcher_config.h"
#include "support/process.h"

namespace talmora {

inline std::string UnderTest(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

inline const std::string kLauncher =
    UnderTest("TALMORA_LAUNCHER_UNDER_TEST", TALMORA_LAUNCHER_BINARY);
inline const std::string kPlatform =
    UnderTest("TALMORA_PLATFORM_UNDER_TEST", platform::kHostPlatform);
// Empty when the launcher runs directly.
inline const std::string kEmulator = UnderTest("TALMORA_EMULATOR", "");

// Whether the build under test keeps POSIX permission bits on its files (a Windows build keeps
// only the read-only attribute they decide).
inline bool KeepsPermissionBits() { return kPlatform != "windows-amd64"; }

// `text` with each "\r\n" read as "\n": the lines of a Windows program (launcher.exe, the game
// of a windows-amd64 build), which writes them in text mode, as a Linux program writes them.
inline std::string LinesEndingInNewline(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

// Runs the launcher under test from `home` as testing::RunLauncher does, through the emulator
// when there is one. A Windows program writes its lines in text mode, each ending "\r\n": they
// are read back ending "\n", so that one expected text serves both builds.
inline testing::ProcessResult RunLauncherUnderTest(const std::string& home,
                                                   std::vector<std::string> args,
                                                   testing::ProcessOptions options = {}) {
  if (kEmulator.empty()) {
    return testing::RunLauncher(kLauncher, home, std::move(args), std::move(options));
  }
  args.insert(args.begin(), {kLauncher, "-config", home + "/launcher.json"});
  options.working_directory = home;
  auto result = testing::RunProcess(kEmulator, args, options);
  result.out = LinesEndingInNewline(result.out);
  result.err = LinesEndingInNewline(result.err);
  return result;
}

}  // namespace talmora
