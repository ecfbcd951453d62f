#include "tuf/fetcher.h"

#include <fmt/format.h>

#include <algorithm>

namespace talmora::tuf {

const Error kRemoteFileMissing("remote file is missing");
// Called "metadata" for targets too: the text is what users and tools already see for both.
const Error kExceedsSizeLimit("metadata exceeds size limit");

Error UnsuccessfulDownload(long status, const std::string& url) {
  std::string message = fmt::format("unsuccessful download of {}: HTTP status {}", url, status);
  if (status == 403 || status == 404) return Error::Wrap(message, kRemoteFileMissing);
  return Error(message);
}

Status Fetcher::Fetch(const std::string& url, int64_t max_length,
                      const std::function<Status(std::string_view)>& sink) {
  int64_t received = 0;
  return Transfer(url, [&](std::string_view chunk) -> Status {
    received += static_cast<int64_t>(chunk.size());
    if (received > max_length) return Fail(kExceedsSizeLimit);
    return sink(chunk);
  });
}

Result<std::string> Fetcher::FetchBytes(const std::string& url, int64_t max_length) {
  std::string body;
  // Address space only: pages are touched as the body arrives, and growing never copies.
  body.reserve(static_cast<size_t>(std::min<int64_t>(max_length, 64 << 20)));
  auto fetched = Fetch(url, max_length, [&body](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
  if (!fetched) return Fail(fetched.error());
  return body;
}

}  // namespace talmora::tuf
