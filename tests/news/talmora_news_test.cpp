// talmora-news as a publisher runs it on a saved page.
#include <gtest/gtest.h>

#include "news/news_site.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talmora::news {
namespace {

// The exit code tells the outcomes apart: 0 for a page that was read, 1 for a page that was
// refused, with the reason on standard error, and 2 for a command it does not accept.
TEST(TalmoraNews, PrintsTheFeedOrTheLaunchersError) {
  testing::TempDir dir;
  const std::string post = "https://" + std::string(NewsHost()) + "/news/3";
  testing::WriteFile(
      dir / "good.html",
      R"(<section class="news-list"><article class="news-item"><h3><a href="/news/3">)"
      R"(Hello</a></h3><p class="meta">Posted 1 May 2026 at 9:00</p></article></section>)");
  testing::WriteFile(dir / "bad.html", "<p>Nothing</p>");
  auto good = testing::RunProcess(TALMORA_NEWS_BINARY, {"check", dir / "good.html"});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  // The output is compared byte for byte, layout and final newline included. The relative link
  // comes out as a full address, and an article without body text still gets an empty summary
  // field.
  EXPECT_EQ(good.out,
            "{\n  \"count\": 1,\n  \"items\": [\n    {\n      \"title\": \"Hello\",\n"
            "      \"date\": \"1 May 2026\",\n      \"summary\": \"\",\n      \"url\": \"" +
                post + "\"\n    }\n  ]\n}\n");
  auto bad = testing::RunProcess(TALMORA_NEWS_BINARY, {"check", dir / "bad.html"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "news page layout is not recognized\n");
  EXPECT_EQ(testing::RunProcess(TALMORA_NEWS_BINARY, {"show"}).exit_code, 2);
}

}  // namespace
}  // namespace talmora::news
