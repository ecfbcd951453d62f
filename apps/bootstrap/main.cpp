// bootstrap: the program the user starts. It supervises the launcher: picks the launcher build
// to run, verifies it, starts it, learns whether it came up, and falls back when a new build
// fails. Every argument goes to the launcher unchanged.
#include <string>
#include <vector>

#include "base/path.h"
#include "bundle_digest.h"
#include "platform/files.h"
#include "platform/library_search.h"
#include "platform/terminal.h"
#include "report_error.h"
#include "selfupdate/child.h"
#include "selfupdate/supervise.h"

int main(int argc, char** argv) {
  talmora::platform::RestrictLibrarySearch();
  talmora::platform::UseParentConsole();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool desktop_start = !talmora::selfupdate::headless(args);
  auto executable = talmora::platform::ExecutablePath();
  if (!executable) {
    talmora::bootstrap::reportError(executable.error(), desktop_start);
    return 1;
  }
  const std::string home = talmora::path::Dir(*executable);
  auto result = talmora::selfupdate::Run(home, talmora::bootstrap::kExpectedBundleDigest, args);
  if (result.error) talmora::bootstrap::reportError(*result.error, desktop_start);
  return result.status;
}
