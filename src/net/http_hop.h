// What both HTTP clients decide the same way around one request: where a redirect leads, whether
// the caller's policy lets it be followed, and which proxy the standard environment variables
// name for a URL. The transports differ; these rules do not.
#pragma once

#include <string>

#include "base/error.h"
#include "net/http_client.h"

namespace talmora::net {

// What of a redirect's body is read before the connection is dropped instead.
inline constexpr int64_t kMaxRedirectBody = 64 * 1024;

// The redirect's `location` resolved against the URL that answered with it; empty when it does
// not resolve. Bytes no URL may hold (spaces, non-ASCII) are percent-encoded first, as servers
// send them.
std::string ResolveLocation(const std::string& current, const std::string& location);

// The URL a redirect from `current` to `location` leads to, once `policy` allows it as the next
// of `requests_made`. Errors: "OPERATION: redirect without a usable location", or the policy's,
// wrapped as `Get "NEXT": `.
Result<std::string> NextHop(const std::string& operation, const std::string& current,
                            const std::string& location, int requests_made,
                            const RedirectPolicy& policy);

// The value of the first set, non-empty variable of the two names.
std::string EnvValue(const char* upper, const char* lower);

// The proxy for `url` from HTTPS_PROXY or HTTP_PROXY (upper or lower case); requests to this
// machine never go through one. Empty: direct. NO_PROXY is the transport's to apply.
std::string ProxyFor(const std::string& url);

}  // namespace talmora::net
