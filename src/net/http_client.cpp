#include "net/http_client.h"

#include "net/repository_url.h"

namespace talmora::net {

const Error kStalled("transfer stalled");

RedirectPolicy RepositoryRedirectPolicy(bool allow_local_http) {
  return [allow_local_http](const std::string& url, int requests_made) -> Status {
    if (requests_made >= 5) return Fail("too many redirects");
    std::string without_query = url.substr(0, url.find('?'));
    // A fragment after the query would have been cut with it; keep it visible to the rule.
    if (auto hash = url.find('#'); hash != std::string::npos && hash > without_query.size()) {
      without_query += url.substr(hash);
    }
    return validURL(without_query, allow_local_http);
  };
}

}  // namespace talmora::net
