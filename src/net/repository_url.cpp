/*
 * Decides in two steps whether an address may serve as a repository: the parsed parts must include
 * a host and leave out user information, query and fragment, and then the scheme is judged
 * together with the host.
 */
#include "net/repository_url.h"

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "net/uri.h"

namespace talmora::net {
namespace {

bool LoopbackHost(const Uri& uri) {
  // The whole block with first octet 127 is loopback, not just one address.
  if (uri.host_kind == UriHost::kIPv4) return uri.address[0] == 127;
  if (uri.host_kind == UriHost::kIPv6) {
    const unsigned char* bytes = uri.address.data();
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // An IPv4 loopback address written in IPv6 form is still this machine.
    if (std::memcmp(bytes, kMappedPrefix, 12) == 0) return bytes[12] == 127;
    return std::memcmp(bytes, kLoopback, 16) == 0;
  }
  return uri.host_kind == UriHost::kName && uri.host == "localhost";
}

}  // namespace

Status validURL(std::string_view url, bool allow_local_http) {
  auto uri = ParseUri(url);
  if (!uri || !uri->has_authority || uri->host.empty() || uri->user_info || uri->query ||
      uri->fragment) {
    return Fail(Error("invalid repository URL"));
  }
  // The parser keeps the scheme's case, so "HTTPS" is lowered first; a missing scheme becomes
  // empty and ends in the refusal below.
  std::string scheme = AsciiLower(uri->scheme.value_or(""));
  if (scheme == "https") return {};
  if (allow_local_http && scheme == "http" && LoopbackHost(*uri)) return {};
  return Fail(Error("repository requires HTTPS (HTTP loopback needs allow_local_http)"));
}

}  // namespace talmora::net
