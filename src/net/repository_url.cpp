#include "net/repository_url.h"

#include <uriparser/Uri.h>

#include <cstring>
#include <string>

#include "base/ascii.h"

namespace talmora::net {
namespace {

std::string Range(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

bool Present(const UriTextRangeA& range) { return range.first != nullptr; }

bool LoopbackHost(const UriUriA& uri) {
  if (uri.hostData.ip4 != nullptr) return uri.hostData.ip4->data[0] == 127;
  if (uri.hostData.ip6 != nullptr) {
    const unsigned char* bytes = uri.hostData.ip6->data;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // An IPv4 loopback address written in IPv6 form is still this machine.
    if (std::memcmp(bytes, kMappedPrefix, 12) == 0) return bytes[12] == 127;
    return std::memcmp(bytes, kLoopback, 16) == 0;
  }
  return Range(uri.hostText) == "localhost";
}

}  // namespace

Status validURL(std::string_view url, bool allow_local_http) {
  std::string text(url);
  UriUriA uri;
  const char* error_position = nullptr;
  if (uriParseSingleUriA(&uri, text.c_str(), &error_position) != URI_SUCCESS) {
    return Fail(Error("invalid repository URL"));
  }
  struct Free {
    UriUriA* uri;
    ~Free() { uriFreeUriMembersA(uri); }
  } free_uri{&uri};

  const bool has_host = uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr ||
                        !Range(uri.hostText).empty() || Present(uri.hostData.ipFuture);
  if (!has_host || Present(uri.userInfo) || Present(uri.query) || Present(uri.fragment)) {
    return Fail(Error("invalid repository URL"));
  }
  std::string scheme = AsciiLower(Range(uri.scheme));
  if (scheme == "https") return {};
  if (allow_local_http && scheme == "http" && LoopbackHost(uri)) return {};
  return Fail(Error("repository requires HTTPS (HTTP loopback needs allow_local_http)"));
}

}  // namespace talmora::net
