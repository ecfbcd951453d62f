/*
 * Hands each transfer to the shared HTTP client with a fresh deadline derived from the stored
 * context, so a slow fetch does not use up the next one's time.
 */
#include "net/tuf_fetcher.h"

namespace talmora::net {

Status TufFetcher::Transfer(const std::string& url,
                            const std::function<Status(std::string_view)>& sink) {
  Context limited = Context::WithTimeout(context_, std::chrono::seconds(45));
  return client_.Get(
      limited, url, {},
      [&url](const HttpResponse& response) -> Status {
        if (response.status != 200) return Fail(tuf::UnsuccessfulDownload(response.status, url));
        return {};
      },
      sink);
}

}  // namespace talmora::net
