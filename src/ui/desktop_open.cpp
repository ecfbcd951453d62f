#include "ui/desktop_open.h"

#include "news/news_site.h"
#include "platform/process.h"

namespace talmora::ui {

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
  if (!pid || !platform::WaitProcess(*pid)) return Fail(failed);
  return {};
}

}  // namespace talmora::ui
