// Fetching the news page from a real loopback HTTPS server with a test certificate authority.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <thread>

#include "news/news.h"
#include "news/news_site.h"
#include "support/signal.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace talmora::news {
namespace {

using namespace std::chrono_literals;

// The link in the page is absolute, so the expected URL does not depend on the loopback address
// the page was fetched from.
const std::string kPostUrl = "https://" + std::string(NewsHost()) + "/news/1";
const std::string kPage = R"(<section class="news-list"><article class="news-item"><h3><a href=")" +
                          kPostUrl + R"(">Hello</a></h3></article></section>)";

// Both servers present the same certificate, so a redirect from one to the other cannot fail
// merely because the second is untrusted. The certificates must exist before SSL_CERT_FILE names
// their authority and before the servers start with them. TearDown removes the variable again,
// since it belongs to the whole process.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    certificates_ = testing::MakeTestCertificates(dir_.path());
    ::setenv("SSL_CERT_FILE", certificates_.ca.c_str(), 1);
    server_ = std::make_unique<testing::TestServer>(dir_.path(), certificates_.server);
    other_ = std::make_unique<testing::TestServer>(dir_.path(), certificates_.server);
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
  void Answer(const std::string& path, int status, const std::string& body) {
    // The handler keeps its own copies of status and body, because it runs when a request arrives,
    // after Answer has returned.
    server_->Override(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "text/html");
    });
  }
  void Redirect(const std::string& path, const std::string& location) {
    server_->Override(path, [location](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(location);
    });
  }
  Result<Feed> Get(const std::string& path, const Context& context = Context::Background()) {
    return fetch(context, server_->url() + path);
  }

  // Members are destroyed in reverse order, so both servers are gone before the directory they
  // were given.
  testing::TempDir dir_;
  testing::TestCertificates certificates_;
  std::unique_ptr<testing::TestServer> server_, other_;
};

TEST_F(FetchTest, StatusHeadersAndTheSizeLimit) {
  std::string accept, agent;
  // Capturing the locals by reference works here because Get waits for the response, which the
  // handler completes after filling them in.
  server_->Override("/news", [&](const httplib::Request& req, httplib::Response& res) {
    accept = req.get_header_value("Accept");
    agent = req.get_header_value("User-Agent");
    res.set_content(kPage, "text/html");
  });
  auto feed = Get("/news");
  ASSERT_TRUE(feed) << feed.error().message();
  EXPECT_EQ(feed->Count, 1);
  EXPECT_EQ(feed->Items[0].URL, kPostUrl);
  EXPECT_EQ(accept, "text/html");
  EXPECT_EQ(agent, "TalmoraLauncher/news");

  // The body is a readable page, so the status alone must cause the refusal.
  Answer("/gone", 404, kPage);
  EXPECT_EQ(Get("/gone").error().message(), "news returned HTTP 404");

  const std::string empty = "<p>No news available.</p><!--";
  // The text before the padding ends by opening a comment, and the 3 bytes subtracted are for the
  // closing mark. The page thus has exactly kMaxPageBytes bytes while its visible text stays the
  // short notice.
  const std::string at_limit = empty + std::string(kMaxPageBytes - empty.size() - 3, ' ') + "-->";
  ASSERT_EQ(at_limit.size(), static_cast<size_t>(kMaxPageBytes));
  Answer("/limit", 200, at_limit);
  auto fits = Get("/limit");
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(fits->Count, 0);
  // A single trailing space takes the page one byte past the limit.
  Answer("/over", 200, at_limit + " ");
  EXPECT_EQ(Get("/over").error().message(), "news page exceeds size limit");
}

TEST_F(FetchTest, RedirectsStayOnTheSameHttpsHostTwiceAtMost) {
  Answer("/news", 200, kPage);
  Redirect("/one", server_->url() + "/news");
  Redirect("/two", server_->url() + "/one");
  // The paths form a chain: /three leads to /two, then /one, then /news. Starting at /two takes
  // two redirects, the most that is followed, and starting at /three takes one too many.
  Redirect("/three", server_->url() + "/two");
  EXPECT_TRUE(Get("/one"));
  EXPECT_TRUE(Get("/two"));
  // Scheme and host name in any letter case are the same place.
  const std::string port = std::to_string(server_->port());
  for (const std::string& location :
       {"HTTPS://localhost:" + port + "/news", "hTtPs://LocalHost:" + port + "/news"}) {
    Redirect("/cased", location);
    // The request names localhost itself instead of using the server's url(), so it differs from
    // the redirect target in letter case only.
    auto feed = fetch(Context::Background(), "https://localhost:" + port + "/cased");
    EXPECT_TRUE(feed) << location << ": " << feed.error().message();
  }
  struct Case {
    std::string path, location;
  } refused[] = {
      {"/three", ""},
      {"/away", other_->url() + "/news"},
      {"/plain", "http://" + server_->url().substr(8) + "/news"},
      {"/user", "https://user@" + server_->url().substr(8) + "/news"},
  };
  for (const auto& c : refused) {
    if (!c.location.empty()) Redirect(c.path, c.location);
    auto feed = Get(c.path);
    ASSERT_FALSE(feed) << c.path;
    EXPECT_TRUE(feed.error().message().ends_with(": news redirect is not permitted"))
        << feed.error().message();
  }
}

TEST_F(FetchTest, TheContextEndsAStalledFetchPromptly) {
  // The handler shares ownership of the signal, since it may still be asleep on a server thread
  // when the test body has ended.
  auto held = std::make_shared<testing::Signal>();
  server_->Override("/news", [held](const httplib::Request&, httplib::Response& res) {
    held->Raise();
    std::this_thread::sleep_for(3s);
    res.set_content(kPage, "text/html");
  });
  Context context = Context::WithCancel(Context::Background());
  // Cancelled while the server holds the request, not before the request is out.
  std::jthread canceller([&] {
    // The wait is bounded, so the thread ends even if no request arrives. Being a jthread declared
    // after context, it is joined before the context it refers to is destroyed.
    held->Wait(10s);
    context.Cancel();
  });
  auto feed = Get("/news", context);
  ASSERT_FALSE(feed);
  EXPECT_TRUE(Is(feed.error(), kCanceled)) << feed.error().message();
}

}  // namespace
}  // namespace talmora::news
