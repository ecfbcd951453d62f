// News pages made to hurt the reader: nested far too deep, with too many tags, or built so that
// the HTML parser's tree would outgrow any sane memory. Each is refused with an error (or, when
// it is within bounds, read); none crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "news/html_document.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"
#include "news/page_shape.h"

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
      {"a 4 MiB page of <b><p>", PostList() + Repeat("<b><p>", kMaxPageBytes / 6 - 100),
       "news page nests elements too deeply"},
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
  // Beyond what the page check lets through, straight to the parser: the walks and the release
  // of the tree must not recurse once per level.
  const std::string page = Repeat("<span>", 300'000) + "deep" + R"(<p class="meta">x</p>)";
  auto document = HtmlDocument::Parse(page, Context::Background(), size_t{1} << 30);
  ASSERT_TRUE(document) << document.error().message();
  const GumboNode* meta =
      find(document->root(), [](const GumboNode* node) { return hasClass(node, "meta"); });
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(plain(meta, 10), "x");
  EXPECT_EQ(
      find(document->root(), [](const GumboNode* node) { return ElementName(node) == "table"; }),
      nullptr);
  EXPECT_EQ(plain(document->root(), 10), "deep x");
}

// How deeply the parser's tree nests elements, walked with a stack of its own.
size_t TreeDepth(const GumboNode* root) {
  size_t deepest = 0;
  std::vector<std::pair<const GumboNode*, size_t>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    const bool element = node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    if (!element && node->type != GUMBO_NODE_DOCUMENT) continue;
    deepest = std::max(deepest, depth);
    const GumboVector& children = element ? node->v.element.children : node->v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
      pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
  }
  return deepest;
}

TEST(PageShape, NeverCountsLessNestingThanTheParserBuilds) {
  // End tags that the parser ignores or turns into moves of elements: the page check must not
  // take them for closing what they name, or a page it lets through nests without bound (and
  // the parser's work grows with the square of that).
  const std::pair<std::string, std::string> cases[] = {
      {"an inline end tag past a block", Repeat("<span><div></span>", 400)},
      {"an unknown end tag past a block", Repeat("<x-y><div></x-y>", 400)},
      {"a formatting end tag past a block", Repeat("<b><div></b>", 400)},
      {"a link end tag past a paragraph", Repeat("<a><p></a>", 400)},
      {"an end tag past svg text", Repeat("<div><svg><desc></div>", 400)},
      {"an end tag past math text", Repeat("<div><math><mi></div>", 400)},
      {"nested templates", Repeat("<template>", 400)},
      {"divs in svg text", "<svg><title>" + Repeat("<div>", 400)},
      {"divs after a textarea in svg", "<svg><textarea>" + Repeat("<div>", 400)},
      {"self-closed divs after svg content ends", "<svg><p>" + Repeat("<div/>", 400)},
      {"list items in sections", Repeat("<li><section>", 400)},
      {"options around inline elements", Repeat("<option><span>", 400)},
      {"cells outside a table", Repeat("<th><dl>", 400)},
      {"divs in noscript", "<noscript>" + Repeat("<div>", 400)},
      {"paragraphs closed by the next block", Repeat("<menu><p>", 400)},
      {"an end of body that closes nothing", Repeat("<body><div></body>", 400)},
      {"a special end tag past another special element", Repeat("<noscript><dt></noscript>", 400)},
      {"tables in cells", Repeat("<table><tr><td>", 150)},
      {"divs after an empty comment", "<!-->" + Repeat("<div>", 400) + "-->"},
      {"divs after an empty comment with a dash", "<!--->" + Repeat("<div>", 400) + "-->"},
      {"divs after a comment ended by --!>", "<!-- a --!>" + Repeat("<div>", 400) + "-->"},
      {"end tags in a comment after </ and a digit", Repeat("<div></1</div>", 400)},
      {"end tags in a comment after </ and a space", Repeat("<div></ </div>", 400)},
      {"end tags in a comment after <?", Repeat("<div><?</div>", 400)},
      {"end tags in a comment after <!", Repeat("<div><!x</div>", 400)},
      {"an empty end tag", Repeat("<div></></p>", 400)},
      {"formatting reopened in paragraphs",
       [] {
         std::string page;
         for (int i = 0; i < 400; ++i) page += "<b class=" + std::to_string(i) + "><p>x";
         return page;
       }()},
  };
  for (const auto& [name, page] : cases) {
    SCOPED_TRACE(name);
    auto document = HtmlDocument::Parse(page, Context::Background(), size_t{1} << 30);
    ASSERT_TRUE(document) << document.error().message();
    // Refused, or counted at least as deep as the tree (whose html and body elements are
    // implied around the page).
    const size_t nesting = MeasurePage(page).nesting;
    EXPECT_TRUE(nesting > kMaxNesting || nesting + 2 >= TreeDepth(document->root()))
        << nesting << " counted, " << TreeDepth(document->root()) << " built";
  }
}

TEST(PageShape, CountsTagsAndNesting) {
  struct Case {
    std::string name, page;
    size_t tags, nesting, attributes = 0;
  } cases[] = {
      {"nested and closed", "<div><p>a</p><p>b</p></div>", 6, 2},
      {"void elements hold nothing", "<div><br><img src=x><hr/></div>", 5, 2},
      {"comments, doctype and text", "<!doctype html><!-- <div><div> -->a < b", 2, 0},
      {"script content is text", "<script>for(;;)<div><div></script><b>", 3, 1},
      {"a quoted > stays in the tag", R"(<a title="x>y" href='>'><i>)", 2, 2},
      {"a new paragraph or item closes the last", "<ul><li><p>a<p>b<li><p>c", 6, 3},
      {"self-closing counts inside svg only", "<svg><path/><path/></svg><div/><div/>", 6, 2},
      {"an end tag closes what it matches", "<div><span><b></div><i>", 5, 3},
      {"upper case names", "<DIV><Span></span></DIV>", 4, 2},
      {"a table in a cell nests", "<table><tr><td><table><tr><td>", 6, 6},
      {"a new row closes the last row's cell", "<table><tr><td>a<tr><td>", 5, 3},
      {"cells outside a table are no cells", "<td><b><td><i>", 4, 4},
      {"a paragraph in a button nests", "<p><button><p>", 3, 3},
      {"attributes with and without values", R"(<a href="x" title='y>' data-z=1 hidden/>)", 1, 1,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageShape shape = MeasurePage(c.page);
    EXPECT_EQ(shape.tags, c.tags);
    EXPECT_EQ(shape.nesting, c.nesting);
    if (c.attributes > 0) {
      EXPECT_EQ(shape.attributes, c.attributes);
    }
  }
}

}  // namespace
}  // namespace talmora::news
