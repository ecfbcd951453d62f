#include "ui/desktop_open.h"

#include <chrono>

#include "news/news_site.h"
#include "platform/process.h"

namespace talmora::ui {
namespace {

constexpr auto kHandOverMoment = std::chrono::milliseconds(1500);

}  // namespace

Status openNewsURL(const std::string& address) {
  if (!news::ValidLink(address)) return Fail("invalid news link");
  return openDesktopTarget(address);
}

Status openLocalFile(const std::string& path) { return openDesktopTarget(path); }

Status openDesktopTarget(const std::string& target) {
  const Error failed("no browser could open the news page");
  // A target that begins with "-" would be read as an option; ours never do.
  if (target.empty() || target.front() == '-') return Fail(failed);
  auto opener = platform::FindProgram("xdg-open");
  if (!opener) return Fail(failed);
  platform::ProcessSpec spec;
  spec.executable = *opener;
  spec.args = {target};
  spec.environment = platform::CurrentEnvironment();
  auto pid = platform::StartProcess(spec);
  if (!pid) return Fail(failed);
  // xdg-open may run the browser in the foreground and stay as long as it does: once it has
  // had a moment to fail, the hand-off counts as done and it is waited for in the background.
  auto ended = platform::WaitExitCodeFor(*pid, kHandOverMoment);
  if (!ended) return Fail(failed);
  if (!ended->has_value()) {
    platform::ReapInBackground(*pid);
    return {};
  }
  if (**ended != 0) return Fail(failed);
  return {};
}

}  // namespace talmora::ui
