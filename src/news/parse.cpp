#include <gumbo.h>
#include <uriparser/Uri.h>

#include <memory>
#include <set>

#include "news/html_document.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"
#include "news/page_shape.h"

namespace talmora::news {
namespace {

constexpr size_t kTitleLimit = 240;
constexpr size_t kSummaryLimit = 500;
constexpr size_t kDateLimit = 120;

// `reference` resolved against `base` by RFC 3986 and written back as text, its scheme in lower
// case (schemes are case-insensitive: "HTTPS://" is the same address); nothing when either does
// not parse.
std::optional<std::string> Resolve(const std::string& base, const std::string& reference) {
  UriUriA base_uri, reference_uri, resolved;
  const char* error = nullptr;
  if (uriParseSingleUriA(&base_uri, base.c_str(), &error) != URI_SUCCESS) return std::nullopt;
  std::optional<std::string> text;
  if (uriParseSingleUriA(&reference_uri, reference.c_str(), &error) == URI_SUCCESS) {
    if (uriAddBaseUriA(&resolved, &reference_uri, &base_uri) == URI_SUCCESS) {
      int length = 0;
      if (uriNormalizeSyntaxExA(&resolved, URI_NORMALIZE_SCHEME) == URI_SUCCESS &&
          uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
        std::string out(static_cast<size_t>(length) + 1, '\0');
        if (uriToStringA(out.data(), &resolved, length + 1, nullptr) == URI_SUCCESS) {
          out.resize(static_cast<size_t>(length));
          text = std::move(out);
        }
      }
      uriFreeUriMembersA(&resolved);
    }
    uriFreeUriMembersA(&reference_uri);
  }
  uriFreeUriMembersA(&base_uri);
  return text;
}

auto Named(std::string_view name) {
  return [name](const GumboNode* node) { return ElementName(node) == name; };
}
auto WithClass(std::string_view name) {
  return [name](const GumboNode* node) { return hasClass(node, name); };
}

std::string DateOf(const GumboNode* meta) {
  std::string date = plain(meta, kDateLimit);
  if (date.size() >= 7 && date.starts_with("Posted ")) date.erase(0, 7);
  if (auto at = date.find(" at "); at != std::string::npos) date.resize(at);
  return date;
}

}  // namespace

Result<Feed> parse(std::string_view page) { return parse(page, Context::Background()); }

Result<Feed> parse(std::string_view page, const Context& context) {
  const std::string base = NewsPageURL();
  if (auto shape = CheckPageShape(page); !shape) return Fail(shape.error());
  auto document = HtmlDocument::Parse(page, context);
  if (!document) return Fail(document.error());
  const GumboNode* root = document->root();
  const GumboNode* list = find(root, [](const GumboNode* node) {
    return ElementName(node) == "section" && hasClass(node, "news-list");
  });
  if (list == nullptr) {
    const GumboNode* empty = find(root, [](const GumboNode* node) {
      return ElementName(node) == "p" && plain(node, 100) == "No news available.";
    });
    if (empty != nullptr) return Feed{};
    return Fail("news page layout is not recognized");
  }

  Feed feed;
  std::set<std::string> taken;
  const GumboVector& children = list->v.element.children;
  for (unsigned i = 0; i < children.length && feed.Count < 2; ++i) {
    const auto* article = static_cast<const GumboNode*>(children.data[i]);
    if (ElementName(article) != "article" || !hasClass(article, "news-item")) continue;
    const GumboNode* heading = find(article, Named("h3"));
    const GumboNode* link = find(heading, Named("a"));
    if (link == nullptr) continue;
    const GumboAttribute* href = gumbo_get_attribute(&link->v.element.attributes, "href");
    auto address = Resolve(base, href != nullptr ? href->value : "");
    if (!address || !ValidLink(*address) || *address == base || taken.contains(*address)) continue;
    std::string title = plain(link, kTitleLimit);
    if (title.empty()) continue;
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
