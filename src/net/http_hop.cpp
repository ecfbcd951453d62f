/*
 * Turns a redirect's location into the next URL to request and reads proxy settings from the
 * environment. NextHop resolves the location first and then asks the policy, so the policy judges
 * the absolute URL. A location that fails to parse or resolve comes back as an empty string, which
 * NextHop turns into an error.
 */
#include "net/http_hop.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/quote.h"
#include "net/uri.h"
#include "platform/environment.h"

namespace talmora::net {
namespace {

// A host name of this machine as a proxy setting sees it (not a check that a repository is local).
bool LocalHostName(const Uri& uri) {
  const std::string host = AsciiLower(uri.host);
  // The parsed IPv6 host carries no brackets, hence the bare ::1.
  return host == "localhost" || host.starts_with("127.") ||
         (uri.host_kind == UriHost::kIPv6 && host == "::1");
}

}  // namespace

std::string ResolveLocation(const std::string& current, const std::string& location) {
  auto base = ParseUri(current);
  auto reference = ParseUri(EncodeStrayBytes(location));
  if (!base || !reference) return {};
  auto resolved = ResolveReference(*base, *reference);
  if (!resolved) return {};
  return FormatUri(*resolved);
}

Result<std::string> NextHop(const std::string& operation, const std::string& current,
                            const std::string& location, int requests_made,
                            const RedirectPolicy& policy) {
  std::string next_url = ResolveLocation(current, location);
  if (next_url.empty()) return Fail(operation + ": redirect without a usable location");
  // The count includes the request that just answered: the WinHTTP client passes 1 at the first
  // redirect.
  if (auto allowed = policy(next_url, requests_made); !allowed) {
    return Fail(Wrap("Get " + Quote(next_url) + ": ", allowed.error()));
  }
  return next_url;
}

std::string EnvValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    // A variable set to nothing counts as unset, so an empty HTTP_PROXY still lets http_proxy
    // decide.
    if (auto value = platform::EnvironmentVariable(name); value && !value->empty()) return *value;
  }
  return {};
}

std::string ProxyFor(const std::string& url) {
  auto uri = ParseUri(url);
  if (!uri || LocalHostName(*uri)) return {};
  const std::string scheme = AsciiLower(uri->scheme.value_or(""));
  if (scheme == "https") return EnvValue("HTTPS_PROXY", "https_proxy");
  if (scheme == "http") return EnvValue("HTTP_PROXY", "http_proxy");
  return {};
}

}  // namespace talmora::net
