/*
 * Downloads the news page into memory and passes it to the parser. The host and port of the
 * starting address are taken first, and the client gets a check that holds URLs to that host, to
 * HTTPS and to a limited number of requests. One deadline covers both the download and the
 * parsing. A failed download returns its error, and a partial body is not parsed.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/quote.h"
#include "net/http_client.h"
#include "net/uri.h"
#include "news/news.h"
#include "news/news_site.h"

namespace talmora::news {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(12);
constexpr int kMaxRequests = 3;  // the first and two redirects

struct UrlParts {
  std::string scheme;
  std::string host_and_port;
  bool user_info = false;
};

// Equal letters in any case, as schemes and host names compare.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and a plain char above 0x7F
           // may be negative, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<UrlParts> Parse(const std::string& address) {
  const auto uri = net::ParseUri(address);
  if (!uri) return std::nullopt;
  UrlParts parts{uri->scheme.value_or(""), uri->host, uri->user_info.has_value()};
  // The parser strips the brackets; without them the colons of an IPv6 host and the one before the
  // port would run together.
  if (uri->host_kind == net::UriHost::kIPv6 || uri->host_kind == net::UriHost::kIPvFuture)
    parts.host_and_port = "[" + parts.host_and_port + "]";
  // The port joins the comparison as written, so a redirect that spells out ":443" does not match
  // a page address without it.
  if (uri->port) parts.host_and_port += ":" + *uri->port;
  return parts;
}

}  // namespace

Result<Feed> fetch(const Context& context, const std::string& address, int64_t max_receive_rate) {
  auto page = Parse(address);
  if (!page) return Fail("parse " + Quote(address) + ": invalid URL");
  const std::string host = page->host_and_port;
  net::HttpSettings settings;
  settings.max_receive_rate = max_receive_rate;
  net::HttpClient client(
      [host](const std::string& url, int requests_made) -> Status {
        auto next = Parse(url);
        if (requests_made >= kMaxRequests || !next || !SameText(next->scheme, "https") ||
            !SameText(next->host_and_port, host) || next->user_info) {
          return Fail("news redirect is not permitted");
        }
        return {};
      },
      settings);
  Context limited = Context::WithTimeout(context, kTimeLimit);
  std::string body;
  auto got = client.Get(
      limited, address, {"Accept: text/html", "User-Agent: TalmoraLauncher/news"},
      [](const net::HttpResponse& response) -> Status {
        if (response.status != 200)
          return Fail(fmt::format("news returned HTTP {}", response.status));
        return {};
      },
      [&body](std::string_view chunk) -> Status {
        // Tested before the bytes are kept: a page over the limit is never held whole.
        if (static_cast<int64_t>(body.size() + chunk.size()) > kMaxPageBytes) {
          return Fail("news page exceeds size limit");
        }
        body.append(chunk);
        return {};
      });
  if (!got) return Fail(got.error());
  return parse(body, limited);
}

Result<Feed> Fetch(const Context& context, int64_t max_receive_rate) {
  return fetch(context, NewsPageURL(), max_receive_rate);
}

}  // namespace talmora::news
