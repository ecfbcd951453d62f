/*
 * Turns the HTML of a news page into a feed of at most two posts. parse builds the tree, finds the
 * list section and walks its direct children in page order, taking title, date, summary and link
 * from each article that qualifies. Resolve makes a link absolute before ValidLink judges it, so
 * relative links can pass. An article that fails a check is skipped and the next one tried.
 */
#include <optional>
#include <set>

#include "net/uri.h"
#include "news/html_parser.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"

namespace talmora::news {
namespace {

constexpr size_t kTitleLimit = 240;
constexpr size_t kSummaryLimit = 500;
constexpr size_t kDateLimit = 120;

// `reference` resolved against `base` by RFC 3986 and written back as text, its scheme in lower
// case (schemes are case-insensitive: "HTTPS://" is the same address); nothing when either does
// not parse.
std::optional<std::string> Resolve(const std::string& base, const std::string& reference) {
  const auto base_uri = net::ParseUri(base);
  const auto reference_uri = net::ParseUri(reference);
  if (!base_uri || !reference_uri) return std::nullopt;
  auto resolved = net::ResolveReference(*base_uri, *reference_uri);
  if (!resolved) return std::nullopt;
  if (resolved->scheme) {
    for (char& c : *resolved->scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return net::FormatUri(*resolved);
}

// The returned predicate holds only a view of `name`, so that text must outlive it; callers here
// pass literals.
auto Named(std::string_view name) {
  return [name](const HtmlNode* node) { return ElementName(node) == name; };
}
auto WithClass(std::string_view name) {
  return [name](const HtmlNode* node) { return hasClass(node, name); };
}

// Keeps the day alone: "Posted 3 May at 10:00" loses its first 7 characters, then everything from
// " at " on, leaving "3 May".
std::string DateOf(const HtmlNode* meta) {
  std::string date = plain(meta, kDateLimit);
  if (date.size() >= 7 && date.starts_with("Posted ")) date.erase(0, 7);
  if (auto at = date.find(" at "); at != std::string::npos) date.resize(at);
  return date;
}

}  // namespace

Result<Feed> parse(std::string_view page) { return parse(page, Context::Background()); }

Result<Feed> parse(std::string_view page, const Context& context) {
  const std::string base = NewsPageURL();
  auto document = ParseHtml(page, context);
  if (!document) return Fail(document.error());
  const HtmlNode* root = document->root();
  const HtmlNode* list = find(root, [](const HtmlNode* node) {
    return ElementName(node) == "section" && hasClass(node, "news-list");
  });
  if (list == nullptr) {
    const HtmlNode* empty = find(root, [](const HtmlNode* node) {
      return ElementName(node) == "p" && plain(node, 100) == "No news available.";
    });
    // A page that states it has no news succeeds with Count 0, while a list without one usable
    // article is an error.
    if (empty != nullptr) return Feed{};
    return Fail("news page layout is not recognized");
  }

  Feed feed;
  std::set<std::string> taken;
  for (const HtmlNode* article = list->first_child; article != nullptr && feed.Count < 2;
       article = article->next) {
    if (ElementName(article) != "article" || !hasClass(article, "news-item")) continue;
    const HtmlNode* heading = find(article, Named("h3"));
    const HtmlNode* link = find(heading, Named("a"));
    if (link == nullptr) continue;
    const std::string* href = link->Attribute("href");
    auto address = Resolve(base, href != nullptr ? *href : "");
    // ValidLink also accepts the news page itself, so `base` is ruled out here. Plain text
    // comparison suffices for it and for duplicates because Resolve has lowercased the scheme.
    if (!address || !ValidLink(*address) || *address == base || taken.contains(*address)) continue;
    std::string title = plain(link, kTitleLimit);
    if (title.empty()) continue;
    // The slot is claimed only after the last check, so a skipped article leaves no half-filled
    // item.
    Item& item = feed.Items[static_cast<size_t>(feed.Count++)];
    item.Title = std::move(title);
    item.Date = DateOf(find(article, WithClass("meta")));
    item.Summary = plain(find(article, WithClass("body")), kSummaryLimit);
    item.URL = *address;
    taken.insert(*address);
  }
  if (feed.Count == 0) return Fail("news page contains no usable posts");
  return feed;
}

}  // namespace talmora::news
