#include "news/news_site.h"

#include <algorithm>
#include <cctype>

#include "news/news_host.h"

namespace talmora::news {

std::string_view NewsHost() { return kNewsHost; }

std::string NewsPageURL() { return "https://" + std::string(NewsHost()) + "/news"; }

bool ValidLink(std::string_view address, std::string_view host) {
  // The whole address is spelled out: any port, user information, query, fragment, escape or
  // other path falls outside this one shape.
  constexpr std::string_view kScheme = "https://";
  if (host.empty() || address.size() < kScheme.size()) return false;
  // The scheme in any letter case (schemes are case-insensitive); the host exactly.
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
  }
  const std::string page = std::string(host) + "/news";
  address.remove_prefix(kScheme.size());
  if (!address.starts_with(page)) return false;
  std::string_view rest = address.substr(page.size());
  if (rest.empty()) return true;
  if (!rest.starts_with('/')) return false;
  rest.remove_prefix(1);
  constexpr std::string_view kMax = "9223372036854775807";
  if (rest.empty() || rest.front() == '0' || rest.size() > kMax.size()) return false;
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return rest.size() < kMax.size() || rest <= kMax;
}

}  // namespace talmora::news
