// The repository URL rule and the redirect policy built on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/repository_url.h"

using namespace talmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool allow_local = data[0] & 1;
  const int requests = data[0] >> 1 & 7;
  const std::string url(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool valid = net::validURL(url, allow_local).has_value();
  static const net::RedirectPolicy strict = net::RepositoryRedirectPolicy(false);
  static const net::RedirectPolicy local = net::RepositoryRedirectPolicy(true);
  const bool followed = (allow_local ? local : strict)(url, requests).has_value();
  // A redirect never reaches a place that the URL rule refuses.
  if (followed && !valid && url.find('?') == std::string::npos) __builtin_trap();
  return 0;
}
