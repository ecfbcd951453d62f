// The supervisor's rule for which arguments ask for a run without window: arguments are the
// input split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "selfupdate/child.h"

using namespace talmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const bool without_window = selfupdate::headless(args);
  // Whatever follows "--" is the game's, never the launcher's.
  std::vector<std::string> guarded{"--"};
  guarded.insert(guarded.end(), args.begin(), args.end());
  if (selfupdate::headless(guarded)) __builtin_trap();
  (void)without_window;
  return 0;
}
