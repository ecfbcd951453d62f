#include "ui/desktop_open.h"

#include "news/news_site.h"
#include "platform/desktop_opener.h"

namespace talmora::ui {

Status openNewsURL(const std::string& address) {
  if (!news::ValidLink(address)) return Fail("invalid news link");
  return openDesktopTarget(address);
}

Status openLocalFile(const std::string& path) { return openDesktopTarget(path); }

Status openDesktopTarget(const std::string& target) {
  // A target that begins with "-" would be read as an option; ours never do.
  if (target.empty() || target.front() == '-') return Fail("no browser could open the news page");
  // Why the desktop could not take it is the platform's fact; the user reads one note, unless the
  // thread could not even be prepared for the desktop's handlers.
  auto opened = platform::OpenOnDesktop(target);
  if (!opened && Is(opened.error(), platform::kBrowserHandlerNotInitialized)) return opened;
  if (!opened) return Fail("no browser could open the news page");
  return {};
}

}  // namespace talmora::ui
