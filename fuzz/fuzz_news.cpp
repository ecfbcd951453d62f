// The news page reader and the news-link rule: any page parses to a feed or an error, and every
// link the feed keeps passes the rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "news/news.h"
#include "news/news_site.h"

using namespace talmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto feed = news::parse(text)) {
    if (feed->Count < 0 || feed->Count > 2) __builtin_trap();
    for (int i = 0; i < feed->Count; ++i) {
      const auto& url = feed->Items[static_cast<size_t>(i)].URL;
      if (!url.empty() && !news::ValidLink(url)) __builtin_trap();
    }
  }
  (void)news::ValidLink(text);
  (void)news::ValidLink(text, "talmora.example");
  return 0;
}
