// The news page reader and the news-link rule: any page parses to a feed or an error, and every
// link the feed keeps passes the rule. The HTML parser also runs with small bounds, so that
// every way of passing one (mid-table, mid-adoption, in svg content) is reached by short
// inputs, and its tree is walked whole: the structure must hold together (every child's parent
// is the node it hangs from, the text is UTF-8) and the walks must end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "news/html_parser.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"

using namespace talmora;

namespace {

void CheckTree(const news::HtmlNode* root) {
  size_t nodes = 0;
  for (const news::HtmlNode* node = root; node != nullptr;) {
    ++nodes;
    for (const news::HtmlNode* child = node->first_child; child != nullptr; child = child->next) {
      if (child->parent != node) __builtin_trap();
      if (child->next == nullptr && node->last_child != child) __builtin_trap();
    }
    for (std::string_view text = node->text; !text.empty();) {
      const Utf8Rune rune = DecodeUtf8Rune(text);
      if (rune.width == 0) __builtin_trap();
      text.remove_prefix(rune.width);
    }
    // Depth first without a stack: down, else along, else up and along.
    if (node->first_child != nullptr) {
      node = node->first_child;
      continue;
    }
    while (node != nullptr && node->next == nullptr) node = node->parent;
    if (node != nullptr) node = node->next;
  }
  if (nodes == 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto feed = news::parse(text)) {
    if (feed->Count < 0 || feed->Count > 2) __builtin_trap();
    for (int i = 0; i < feed->Count; ++i) {
      const auto& url = feed->Items[static_cast<size_t>(i)].URL;
      if (!url.empty() && !news::ValidLink(url)) __builtin_trap();
    }
  }
  const news::HtmlLimits small{.nesting = 24, .tags = 400, .attributes = 8, .bytes = 256u << 10};
  if (auto tree = news::ParseHtml(text, Context::Background(), small)) {
    CheckTree(tree->root());
    (void)news::plain(tree->root(), 64);
    (void)news::find(tree->root(),
                     [](const news::HtmlNode* node) { return news::hasClass(node, "news-item"); });
  }
  (void)news::ValidLink(text);
  (void)news::ValidLink(text, "talmora.example");
  return 0;
}
