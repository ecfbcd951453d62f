// News pages made to hurt the reader: nested far too deep, with too many tags, or built so that
// the HTML parser's tree would outgrow any sane memory. Each is refused with an error (or, when
// it is within bounds, read); none crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "news/html_parser.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"

namespace talmora::news {
namespace {

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kPostArticle =
    R"(<article class="news-item"><h3><a href="/news/1">Hello</a></h3>)"
    R"(<p class="meta">Posted 1 May 2026</p></article>)";

std::string PostList() { return R"(<section class="news-list">)" + kPostArticle + "</section>"; }

// Elements of 250 attributes each (within the limit for one element), as many as fit in
// `bytes`: every attribute is a record of its own in the parser's tree.
std::string ManyAttributes(size_t bytes) {
  std::string element = "<i";
  for (int i = 0; i < 250; ++i) element += " a" + std::to_string(i);
  element += "></i>";
  std::string out = PostList();
  while (out.size() + element.size() <= bytes) out += element;
  return out;
}

// Formatting elements that the parser clones into every new paragraph: the tree grows with the
// square of their number.
std::string ClonedFormatting(size_t count) {
  std::string out = PostList();
  for (size_t i = 0; i < count; ++i) out += "<b id=" + std::to_string(i) + "><p>x";
  return out;
}

TEST(HostilePages, RefusedOrReadNeverACrash) {
  struct Case {
    std::string name, page, error;  // no error: the one post is read
  } cases[] = {
      {"300,000 nested spans after the post list (1.8 MB)",
       R"(<section class="news-list">)" + Repeat("<span>", 300'000),
       "news page nests elements too deeply"},
      {"100,000 nested divs around the post list", Repeat("<div>", 100'000) + PostList(),
       "news page nests elements too deeply"},
      {"300 nested divs around the post list", Repeat("<div>", 300) + PostList(),
       "news page nests elements too deeply"},
      {"240 nested divs around the post list", Repeat("<div>", 240) + PostList(), ""},
      // Three alike formatting elements at most are reopened, so this nests only 8 deep.
      {"a 4 MiB page of <b><p>", PostList() + Repeat("<b><p>", kMaxPageBytes / 6 - 100),
       "news page has too many tags"},
      {"25,001 empty elements", PostList() + Repeat("<i></i>", 25'001),
       "news page has too many tags"},
      {"24,000 empty elements", PostList() + Repeat("<i></i>", 24'000), ""},
      {"an element with 257 attributes",
       "<div" + Repeat(" a", 1) +
           [] {
             std::string attributes;
             for (int i = 1; i < 257; ++i) attributes += " a" + std::to_string(i);
             return attributes;
           }() +
           ">" + PostList(),
       "news page has an element with too many attributes"},
      {"unmatched end tags under 240 open elements",
       PostList() + Repeat("<b>", 240) + Repeat("</x>", 24'000), ""},
      {"4 MiB of attributes", ManyAttributes(kMaxPageBytes), "news page is too large to read"},
      {"formatting cloned into 4,000 paragraphs", ClonedFormatting(4'000),
       "news page nests elements too deeply"},
      {"unclosed paragraphs and list items", PostList() + Repeat("<p>a<li>b", 12'000), ""},
      {"30,000 divs after an empty comment", "<!-->" + Repeat("<div>", 30'000) + "-->" + PostList(),
       "news page nests elements too deeply"},
      {"20,000 divs after a comment ended by --!>",
       "<!-- a --!>" + Repeat("<div>", 20'000) + "-->" + PostList(),
       "news page nests elements too deeply"},
      {"20,000 divs whose end tags are comments", Repeat("<div></1</div>", 20'000) + PostList(),
       "news page nests elements too deeply"},
      {"tables nested in cells", PostList() + Repeat("<table><tr><td>", 100),
       "news page nests elements too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.page.size(), static_cast<size_t>(kMaxPageBytes));
    auto feed = parse(c.page);
    if (!c.error.empty()) {
      ASSERT_FALSE(feed);
      EXPECT_EQ(feed.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(feed) << feed.error().message();
    EXPECT_EQ(feed->Count, 1);
    EXPECT_EQ(feed->Items[0].Title, "Hello");
  }
}

TEST(HostilePages, ParsingEndsWithItsContext) {
  const std::string page = PostList() + Repeat("<i>x</i>", 20'000);
  ASSERT_TRUE(parse(page));
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  auto feed = parse(page, cancelled);
  ASSERT_FALSE(feed);
  EXPECT_TRUE(Is(feed.error(), kCanceled)) << feed.error().message();
}

TEST(HostilePages, TreeWalksKeepTheirOwnStack) {
  // Beyond what the reader lets through, straight to the parser: the walks and the release of
  // the tree must not recurse once per level.
  const std::string page = Repeat("<span>", 300'000) + "deep" + R"(<p class="meta">x</p>)";
  HtmlLimits unbounded{
      .nesting = size_t{1} << 30, .tags = size_t{1} << 30, .bytes = size_t{1} << 30};
  auto document = ParseHtml(page, Context::Background(), unbounded);
  ASSERT_TRUE(document) << document.error().message();
  const HtmlNode* meta =
      find(document->root(), [](const HtmlNode* node) { return hasClass(node, "meta"); });
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(plain(meta, 10), "x");
  EXPECT_EQ(
      find(document->root(), [](const HtmlNode* node) { return ElementName(node) == "table"; }),
      nullptr);
  EXPECT_EQ(plain(document->root(), 10), "deep x");
}

// Each bound holds exactly: a page at it is read, one step past it is refused.
TEST(HostilePages, EachBoundHoldsExactly) {
  auto attributes = [](int count) {
    std::string tag = "<div";
    for (int i = 0; i < count; ++i) tag += " a" + std::to_string(i);
    return tag + ">";
  };
  // html, body, section, article, h3 and a are open around the title.
  const size_t around = 6;
  // The post list has 10 tags.
  const size_t post_tags = 10;
  struct Case {
    std::string name, page, error;
  } cases[] = {
      {"nesting at the bound", Repeat("<div>", kMaxNesting - around) + PostList(), ""},
      {"nesting past the bound", Repeat("<div>", kMaxNesting - around + 1) + PostList(),
       "news page nests elements too deeply"},
      {"tags at the bound", PostList() + Repeat("<!---->", kMaxTags - post_tags), ""},
      {"tags past the bound", PostList() + Repeat("<!---->", kMaxTags - post_tags + 1),
       "news page has too many tags"},
      {"attributes at the bound", attributes(kMaxAttributes) + PostList(), ""},
      {"attributes past the bound", attributes(kMaxAttributes + 1) + PostList(),
       "news page has an element with too many attributes"},
      {"repeated attributes count as written",
       "<div" + Repeat(" a", kMaxAttributes + 1) + ">" + PostList(),
       "news page has an element with too many attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = parse(c.page);
    if (!c.error.empty()) {
      ASSERT_FALSE(feed);
      EXPECT_EQ(feed.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(feed) << feed.error().message();
    EXPECT_EQ(feed->Items[0].Title, "Hello");
  }
  // The memory bound, on a small page with a small budget.
  const std::string page = PostList() + Repeat("<i a=1 b=2></i>", 1000);
  EXPECT_TRUE(ParseHtml(page, Context::Background(), {.bytes = 1u << 20}));
  auto refused = ParseHtml(page, Context::Background(), {.bytes = 64u << 10});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "news page is too large to read");
}

}  // namespace
}  // namespace talmora::news
