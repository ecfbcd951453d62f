// The HTTP(S) client that carries all repository traffic. Redirects are followed here, not by the
// library, so that every hop passes the caller's redirect policy. Proxies come from the standard
// environment variables; no compressed bodies are asked for or decoded. A cancelled or expired
// Context stops a transfer within about 50 ms. One client serves one task at a time and keeps its
// connections between requests.
//
// Errors begin with `Get "URL": ` and then give the transport's reason (connection, TLS, time-out
// of the set-up, the headers or the whole exchange), the context's error, or kStalled. The
// policy's and the callbacks' errors are returned as they are. Nothing is left behind: what the
// callbacks received before a failure is theirs to keep or drop.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/receive_pacer.h"

namespace talmora::net {

struct HttpSettings {
  std::chrono::milliseconds connect_timeout{15'000};  // TCP and TLS set-up
  std::chrono::seconds keepalive{30};
  std::chrono::milliseconds header_timeout{30'000};  // from the request sent to the headers
  std::chrono::milliseconds exchange_timeout{1'800'000};
  // A body that brings fewer than `stall_bytes` in any window of `stall_window` (counted in
  // back-to-back windows from the response head on) ends the transfer with kStalled.
  int64_t stall_bytes = 1024;
  std::chrono::milliseconds stall_window{30'000};
  // Bytes per second a response body may arrive at; 0 is unlimited.
  int64_t max_receive_rate = 0;
  // A second limit that may change during a transfer; the lower of the two holds.
  RateDial receive_dial;
};

// The error of a transfer that stopped making progress; what arrived before it stays delivered.
extern const Error kStalled;

struct HttpResponse {
  long status = 0;
  std::string url;                             // after redirects
  std::map<std::string, std::string> headers;  // names in lower case
};

// Called before following a redirect to `url`, with the number of requests made so far.
using RedirectPolicy = std::function<Status(const std::string& url, int requests_made)>;

class HttpClient {
 public:
  explicit HttpClient(RedirectPolicy policy, HttpSettings settings = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET `url` with extra header lines ("Range: bytes=10-"). `on_response` sees the final
  // response's head once, then `on_body` each piece of its body. An error from either stops the
  // transfer and is returned as it is.
  Status Get(const Context& context, const std::string& url,
             const std::vector<std::string>& headers,
             const std::function<Status(const HttpResponse&)>& on_response,
             const std::function<Status(std::string_view)>& on_body);

 private:
  struct Handles;
  RedirectPolicy policy_;
  HttpSettings settings_;
  std::unique_ptr<Handles> handles_;
};

// At most 4 redirects, and each target without its query must pass the repository URL rule.
RedirectPolicy RepositoryRedirectPolicy(bool allow_local_http);

}  // namespace talmora::net
