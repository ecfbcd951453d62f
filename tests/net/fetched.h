// A whole answer of the HTTP client, gathered for a test to look at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "net/http_client.h"

namespace talmora::net {

struct Fetched {
  Status status;
  HttpResponse response;
  std::string body;
};

inline Fetched Get(HttpClient& client, const std::string& url,
                   const Context& context = Context::Background(),
                   std::vector<std::string> headers = {}) {
  Fetched fetched;
  fetched.status = client.Get(
      context, url, headers,
      [&](const HttpResponse& response) -> Status {
        fetched.response = response;
        return {};
      },
      [&](std::string_view chunk) -> Status {
        fetched.body.append(chunk);
        return {};
      });
  return fetched;
}

// The same, cancelling `context` as soon as the body's first bytes have arrived: whatever the
// client does after them (a hold of its receive rate) must end with the cancel.
inline Fetched GetCancelledAtFirstBytes(HttpClient& client, const std::string& url,
                                        const Context& context) {
  Fetched fetched;
  fetched.status = client.Get(
      context, url, {},
      [&](const HttpResponse& response) -> Status {
        fetched.response = response;
        return {};
      },
      [&](std::string_view chunk) -> Status {
        fetched.body.append(chunk);
        context.Cancel();
        return {};
      });
  return fetched;
}

}  // namespace talmora::net
