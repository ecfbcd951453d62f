// The news page rules on small pages: post list, links, dates, limits and text.
#include <gtest/gtest.h>

#include "news/html_parser.h"
#include "news/html_text.h"
#include "news/news.h"
#include "news/news_site.h"

namespace talmora::news {
namespace {

const std::string kSite = "https://" + std::string(NewsHost());

// A parse failure is recorded as a test failure and yields an empty tree, so the caller carries on
// instead of dereferencing an error.
HtmlTree Tree(const std::string& html) {
  auto tree = ParseHtml(html, Context::Background());
  EXPECT_TRUE(tree) << tree.error().message();
  return tree ? std::move(*tree) : HtmlTree();
}

// The article carries two class names, so the tests built on it also need news-item to be found
// among several. Neither href nor title is escaped, which lets a case pass markup or an empty
// string.
std::string Article(const std::string& href, const std::string& title,
                    const std::string& meta = "Posted 3 May 2026 at 10:00",
                    const std::string& body = "Body text.") {
  return R"(<article class="card news-item"><h3><a href=")" + href + R"(">)" + title +
         R"(</a></h3><p class="meta">)" + meta + R"(</p><div class="body">)" + body +
         "</div></article>";
}
std::string Page(const std::string& articles) {
  return R"(<!doctype html><html><body><section class="news-list">)" + articles +
         "</section></body></html>";
}

// Accepted are /news itself and /news/ followed by a positive decimal number without sign, leading
// zero or escapes. The largest number accepted is 9223372036854775807, the top of a signed 64-bit
// integer; one more is refused. Even :443 is refused, although it is the default port for https.
TEST(ValidLink, OnlyTheNewsPageAndItsPosts) {
  const std::string h = "https://" + std::string(NewsHost());
  struct Case {
    std::string address;
    bool valid;
  } cases[] = {
      {h + "/news", true},
      {h + "/news/1", true},
      {h + "/news/9223372036854775807", true},
      {h + "/news/", false},
      {h + "/news/0", false},
      {h + "/news/01", false},
      {h + "/news/+1", false},
      {h + "/news/1/", false},
      {h + "/news/9223372036854775808", false},
      {h + "/news?", false},
      {h + "/news/1?x=1", false},
      {h + "/news#top", false},
      {h + "/news/%31", false},
      {h + ":443/news", false},
      {h + "/newsroom", false},
      {"http://" + std::string(NewsHost()) + "/news", false},
      {"https://user@" + std::string(NewsHost()) + "/news", false},
      {"https://www." + std::string(NewsHost()) + "/news", false},
      {"", false},
      {"HTTPS://" + std::string(NewsHost()) + "/news/1", true},
      {"Https://" + std::string(NewsHost()) + "/news", true},
      {"HTTP://" + std::string(NewsHost()) + "/news", false},
      {"HTTPS:/" + std::string(NewsHost()) + "/news", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidLink(c.address), c.valid) << c.address;
  // Only the scheme may vary in case. The host is compared as written with the one passed as
  // second argument.
  EXPECT_FALSE(ValidLink("https://TALMORA.example/news", "talmora.example")) << "letter case";
}

TEST(Parse, PostsLinksAndDates) {
  // With an empty error the page must parse, and posts may then be empty too: the page announcing
  // no news gives a feed of zero posts, not a failure.
  struct Case {
    std::string name, page;
    std::vector<std::pair<std::string, std::string>> posts;  // title, URL
    std::string error;
  } cases[] = {
      {"two posts, the third ignored",
       Page(Article("/news/42", "First") + Article(kSite + "/news/41", "Second") +
            Article("/news/40", "Third")),
       {{"First", kSite + "/news/42"}, {"Second", kSite + "/news/41"}},
       ""},
      {"relative, self, duplicate and outside links",
       Page(Article("42", "Bare") + Article("/news", "Self") + Article("/news/7", "Seven") +
            Article("/news/7", "Again") + Article("https://elsewhere.example/news/8", "Out") +
            Article("/news/9", "Nine")),
       {{"Seven", kSite + "/news/7"}, {"Nine", kSite + "/news/9"}},
       ""},
      {"only direct children count",
       Page("<div>" + Article("/news/1", "Nested") + "</div>" + Article("/news/2", "Direct")),
       {{"Direct", kSite + "/news/2"}},
       ""},
      {"an article needs its class, a heading link and a title",
       Page(R"(<article class="news"><h3><a href="/news/1">x</a></h3></article>)" +
            Article("/news/2", "") +
            R"(<article class="news-item"><h2><a href="/news/3">x</a></h2></article>)" +
            Article("/news/4", "Kept")),
       {{"Kept", kSite + "/news/4"}},
       ""},
      {"a scheme in capitals is the same address",
       Page(Article("HTTPS://" + std::string(NewsHost()) + "/news/5", "Shouting") +
            Article(kSite + "/news/5", "Again") +
            Article("hTtPs://" + std::string(NewsHost()) + "/news/6", "Mixed")),
       {{"Shouting", kSite + "/news/5"}, {"Mixed", kSite + "/news/6"}},
       ""},
      {"no usable post",
       Page(Article("/about", "About")),
       {},
       "news page contains no usable posts"},
      {"no news", "<main><p> No news\tavailable. </p></main>", {}, ""},
      {"unknown layout",
       "<main><p>Nothing here</p></main>",
       {},
       "news page layout is not recognized"},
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
    // This has to stop the test on a mismatch, because the loop below indexes Items by the
    // expected number of posts.
    ASSERT_EQ(feed->Count, static_cast<int>(c.posts.size()));
    for (size_t i = 0; i < c.posts.size(); ++i) {
      EXPECT_EQ(feed->Items[i].Title, c.posts[i].first);
      EXPECT_EQ(feed->Items[i].URL, c.posts[i].second);
    }
    // Items has two places whatever the count, and those not filled must hold a default Item.
    for (size_t i = c.posts.size(); i < 2; ++i) EXPECT_EQ(feed->Items[i], Item{});
  }
}

// The word Posted goes only when something follows it, and the time goes from " at " onward.
// "Posted  at noon" therefore gives "at noon": once the prefix is gone, no blank is left before
// "at" to mark a time. Other leading words, such as Updated, stay.
TEST(Parse, DatesAndSummaries) {
  struct Case {
    std::string meta, date;
  } cases[] = {
      {"Posted 3 May 2026 at 10:00", "3 May 2026"},
      {"Posted", "Posted"},
      {"3 May 2026", "3 May 2026"},
      {"Posted  at noon", "at noon"},
      {"Updated 3 May at 9", "Updated 3 May"},
  };
  for (const auto& c : cases) {
    // The two paragraphs touch in the markup, so the blank in "One Two" has to come from the
    // paragraph boundary.
    auto feed = parse(Page(Article("/news/1", "T", c.meta, "<p>One</p><p>Two</p>")));
    ASSERT_TRUE(feed) << c.meta;
    EXPECT_EQ(feed->Items[0].Date, c.date) << c.meta;
    EXPECT_EQ(feed->Items[0].Summary, "One Two");
  }
}

// The limit counts characters, not bytes: three two-byte letters with a limit of 2 keep 4 bytes
// and gain an ellipsis. Text of exactly 240 characters stays whole, while 241 are cut to 240 plus
// the ellipsis. A blank at the cut is dropped before the ellipsis, as in "ab…", and trailing
// blanks alone do not count as cut text. Skipped elements such as script leave no blank behind, so
// x and y join, whereas br and headings separate words.
TEST(Plain, TextRulesAndLimits) {
  struct Case {
    std::string html;
    size_t limit;
    std::string text;
  } cases[] = {
      {"a<br>b", 100, "a b"},
      {"x<script>alert(1)</script><style>p{}</style><iframe>f</iframe><svg><text>s</text></svg>y",
       100, "xy"},
      {"a\xC2\xA0"
       "b\xE2\x80\x8B"
       "c\xC2\xAD"
       "d&#127;e",
       100, "a b c d e"},
      {"  lead   and\n\ttrail  ", 100, "lead and trail"},
      {"<h1>Head</h1>body<li>item</li>", 100, "Head body item"},
      {std::string(240, 'x'), 240, std::string(240, 'x')},
      {std::string(241, 'x'), 240, std::string(240, 'x') + "…"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9…"},
      {"ab cd", 2, "ab…"},
      {"ab ", 2, "ab"},
  };
  for (const auto& c : cases) {
    const HtmlTree doc = Tree("<div id=x>" + c.html + "</div>");
    // The first div in the tree is the wrapper, as no case brings a div of its own.
    const HtmlNode* div =
        find(doc.root(), [](const HtmlNode* n) { return ElementName(n) == "div"; });
    EXPECT_EQ(plain(div, c.limit), c.text) << c.html;
  }
  // A missing node reads as empty text, so a caller may pass on the result of a find that matched
  // nothing.
  EXPECT_EQ(plain(nullptr, 10), "");
}

TEST(Plain, CollectingStopsAtEightTimesTheLimit) {
  // With a limit of 2, collecting stops once more than 16 bytes are in: here blank ones, so the
  // text after them is never reached.
  for (const auto& [spaces, text] : {std::pair{16, "xy…"}, std::pair{17, ""}}) {
    // The spans keep the blanks and the letters in separate text nodes. 16 blanks are not more
    // than 8 times 2, so xyz is still collected and cut to "xy…". With 17 the walk stops before
    // the second span, and the blanks alone trim to nothing.
    const HtmlTree doc =
        Tree("<div><span>" + std::string(spaces, ' ') + "</span><span>xyz</span></div>");
    const HtmlNode* div =
        find(doc.root(), [](const HtmlNode* n) { return ElementName(n) == "div"; });
    EXPECT_EQ(plain(div, 2), text) << spaces;
  }
}

// Names are split at any run of blanks, here including a tab, and compared whole and with letter
// case. So "news" does not match news-item, nor does News-item. Of two class attributes on one
// element the parser keeps the first, which is why "other" is not found.
TEST(HasClass, ExactPiecesOfTheFirstClassAttribute) {
  const HtmlTree doc =
      Tree(R"(<div class=" a  news-item	b" class="other"></div><p class="News-item"></p>)");
  const HtmlNode* div = find(doc.root(), [](const HtmlNode* n) { return ElementName(n) == "div"; });
  const HtmlNode* p = find(doc.root(), [](const HtmlNode* n) { return ElementName(n) == "p"; });
  EXPECT_TRUE(hasClass(div, "news-item"));
  EXPECT_TRUE(hasClass(div, "a"));
  EXPECT_FALSE(hasClass(div, "other"));
  EXPECT_FALSE(hasClass(div, "news"));
  EXPECT_FALSE(hasClass(p, "news-item"));
}

}  // namespace
}  // namespace talmora::news
