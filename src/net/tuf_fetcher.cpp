#include "net/tuf_fetcher.h"

namespace talmora::net {

Status TufFetcher::Fetch(const std::string& url, int64_t max_length,
                         const std::function<Status(std::string_view)>& sink) {
  Context limited = Context::WithTimeout(context_, std::chrono::seconds(45));
  int64_t received = 0;
  return client_.Get(
      limited, url, {},
      [&url](const HttpResponse& response) -> Status {
        if (response.status != 200) return Fail(tuf::UnsuccessfulDownload(response.status, url));
        return {};
      },
      [&](std::string_view chunk) -> Status {
        received += static_cast<int64_t>(chunk.size());
        if (received > max_length) return Fail("metadata exceeds size limit");
        return sink(chunk);
      });
}

}  // namespace talmora::net
