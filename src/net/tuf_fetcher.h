// The TUF client's network access over the launcher's HTTP client: 45 seconds per fetch,
// whatever the caller asks, and never more than the length the client allows.
#pragma once

#include "base/context.h"
#include "net/http_client.h"
#include "tuf/fetcher.h"

namespace talmora::net {

class TufFetcher : public tuf::Fetcher {
 public:
  TufFetcher(Context context, HttpClient& client) : context_(std::move(context)), client_(client) {}

  Status Fetch(const std::string& url, int64_t max_length,
               const std::function<Status(std::string_view)>& sink) override;

 private:
  Context context_;
  HttpClient& client_;
};

}  // namespace talmora::net
