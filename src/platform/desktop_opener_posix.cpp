#include "platform/desktop_opener.h"

#include <chrono>

#include "platform/process.h"

namespace talmora::platform {
namespace {

constexpr auto kHandOverMoment = std::chrono::milliseconds(1500);

}  // namespace

const Error kBrowserHandlerNotInitialized("browser handler not initialized");

Status OpenOnDesktop(const std::string& target) {
  auto opener = FindProgram("xdg-open");
  if (!opener) return Fail("xdg-open not found");
  ProcessSpec spec;
  spec.executable = *opener;
  spec.args = {target};
  spec.environment = CurrentEnvironment();
  auto pid = StartProcess(spec);
  if (!pid) return Fail(Wrap("start xdg-open: ", pid.error()));
  // xdg-open may run the browser in the foreground and stay as long as it does: once it has
  // had a moment to fail, the hand-off counts as done and it is waited for in the background.
  auto ended = WaitExitCodeFor(*pid, kHandOverMoment);
  if (!ended) return Fail(Wrap("wait for xdg-open: ", ended.error()));
  if (!ended->has_value()) {
    ReapInBackground(*pid);
    return {};
  }
  if (**ended != 0) return Fail("xdg-open failed with status " + std::to_string(**ended));
  return {};
}

}  // namespace talmora::platform
