// The TUF client's network access over the launcher's HTTP client: 45 seconds per fetch,
// whatever the caller asks, within the run's context; the length limit is the base class's.
// Errors: the HTTP client's (transport, time-out, cancellation, redirect policy, stall) and
// tuf::UnsuccessfulDownload for any status but 200. One fetcher serves one task at a time.
#pragma once

#include "base/context.h"
#include "net/http_client.h"
#include "tuf/fetcher.h"

namespace talmora::net {

class TufFetcher : public tuf::Fetcher {
 public:
  TufFetcher(Context context, HttpClient& client) : context_(std::move(context)), client_(client) {}

 protected:
  Status Transfer(const std::string& url,
                  const std::function<Status(std::string_view)>& sink) override;

 private:
  Context context_;
  HttpClient& client_;
};

}  // namespace talmora::net
