// The HTTP client against real loopback servers, HTTPS with a test certificate authority.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "net/fetched.h"
#include "net/tuf_fetcher.h"
#include "support/signal.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "tuf/fetcher.h"

namespace talmora::net {
namespace {

using namespace std::chrono_literals;

// The test server speaks TLS where cpp-httplib has OpenSSL (not in the Windows build).
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture builds client_ with its other members, before SetUp names the test authority in
    // SSL_CERT_FILE. The HTTPS tests therefore need a client that takes up the variable after its
    // construction.
    certificates_ = testing::MakeTestCertificates(dir_.path());
    ::setenv("SSL_CERT_FILE", certificates_.ca.c_str(), 1);
    testing::WriteFile(dir_ / "file.txt", "content");
    // Both servers serve the same directory with the same certificate and differ in their port, so
    // file.txt can be had from either one, and a redirect between them changes the authority but
    // not the content.
    first_ = std::make_unique<testing::TestServer>(dir_.path(), certificates_.server);
    second_ = std::make_unique<testing::TestServer>(dir_.path(), certificates_.server);
  }
  // The environment belongs to the process, so a value left behind would reach the tests that run
  // after this one.
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  // Makes `path` on the first server redirect to `location`.
  void Redirect(const std::string& path, const std::string& location) {
    // The lambda holds its own copy of `location`, because the server calls it when a request
    // comes in, after Redirect has returned.
    first_->Override(path, [location](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(location);
    });
  }

  // Declared before the servers and so destroyed after them: members go in reverse order, and the
  // directory has to outlast the servers that read from it.
  testing::TempDir dir_;
  testing::TestCertificates certificates_;
  std::unique_ptr<testing::TestServer> first_, second_;
  // With false the policy refuses plain HTTP even to loopback, which the first case of the
  // redirect policy test relies on. The HttpTest cases pass true because their server speaks plain
  // HTTP.
  HttpClient client_{RepositoryRedirectPolicy(false)};
};

TEST_F(HttpsTest, FollowsAnHttpsRedirectWithAQueryToAnotherHost) {
  Redirect("/start",
           "https://localhost:" + std::to_string(second_->port()) + "/file.txt?signature=abc");
  auto fetched = Get(client_, first_->url() + "/start");
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.response.status, 200);
  EXPECT_EQ(fetched.body, "content");
  // The response carries the URL that finally answered, not the one asked for, so the query of the
  // redirect target must show up in it unharmed.
  EXPECT_NE(fetched.response.url.find("signature=abc"), std::string::npos);
}

TEST_F(HttpsTest, RedirectPolicyStopsPlainHttpUserInfoAndTheFifthRedirect) {
  // Both targets exist on the second server's port and would lead to file.txt, so a failure comes
  // from the policy and not from an unreachable address.
  struct Case {
    std::string location, message;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(second_->port()) + "/file.txt",
       "repository requires HTTPS (HTTP loopback needs allow_local_http)"},
      {"https://user@localhost:" + std::to_string(second_->port()) + "/file.txt",
       "invalid repository URL"},
  };
  for (const auto& c : cases) {
    // Each round registers /start anew and relies on the later handler taking the place of the
    // earlier one.
    Redirect("/start", c.location);
    auto fetched = Get(client_, first_->url() + "/start");
    ASSERT_FALSE(fetched.status) << c.location;
    // Only the end of the message is compared, which leaves room for text before the policy's own
    // words.
    EXPECT_TRUE(fetched.status.error().message().ends_with(c.message))
        << fetched.status.error().message();
  }
  // /hop1 -> /hop2 -> ... ; with n hops there are n redirects before the file.
  auto chain = [&](int redirects) {
    // chain(4) sends /hop4 to /file.txt; chain(5) then registers /hop4 again, now leading to
    // /hop5, and /hop5 leads to the file. The locations are bare paths, so the client must also
    // resolve them against the URL it is at.
    for (int i = 1; i <= redirects; ++i) {
      Redirect("/hop" + std::to_string(i),
               i == redirects ? "/file.txt" : "/hop" + std::to_string(i + 1));
    }
    return Get(client_, first_->url() + "/hop1");
  };
  // The two calls pin the limit from both sides: four redirects still reach the content, the fifth
  // ends the request with an error.
  auto four = chain(4);
  ASSERT_TRUE(four.status) << four.status.error().message();
  EXPECT_EQ(four.body, "content");
  auto five = chain(5);
  ASSERT_FALSE(five.status);
  EXPECT_TRUE(five.status.error().message().ends_with("too many redirects"))
      << five.status.error().message();
}

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
  ::unsetenv("SSL_CERT_FILE");
  // This is the same server and the same client that work in the other tests; just the pointer to
  // the test authority is gone. TearDown unsets the variable a second time, which does no harm.
  auto fetched = Get(client_, first_->url() + "/file.txt");
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(fetched.status.error().message().starts_with("Get \"" + first_->url()))
      << fetched.status.error().message();
  // The library's text keeps its acronym.
  EXPECT_NE(fetched.status.error().message().find(": SSL certificate problem"), std::string::npos)
      << fetched.status.error().message();
}

#endif  // CPPHTTPLIB_OPENSSL_SUPPORT

using TestServerHandler = testing::TestServer::Handler;

class HttpTest : public ::testing::Test {
 protected:
  // The server is built from this directory's path, so the directory must be declared first; it is
  // then also destroyed last.
  testing::TempDir dir_;
  testing::TestServer server_{dir_.path()};
};

TEST_F(HttpTest, AsksForNoCompressionAndSendsExtraHeaders) {
  // `encoding` starts as "unset" so that the empty string expected below can come only from the
  // handler having run. An absent header and an empty one both end up as "".
  std::string encoding = "unset", range;
  server_.Override("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    encoding = req.has_header("Accept-Encoding") ? req.get_header_value("Accept-Encoding") : "";
    range = req.get_header_value("Range");
    res.set_content("body", "text/plain");
  });
  HttpClient client(RepositoryRedirectPolicy(true));
  // The last argument is a list of complete header lines, name and value together, sent in
  // addition to the client's own.
  auto fetched = Get(client, server_.url() + "/echo", Context::Background(), {"Range: bytes=5-"});
  ASSERT_TRUE(fetched.status);
  EXPECT_EQ(encoding, "");
  EXPECT_EQ(range, "bytes=5-");
}

TEST_F(HttpTest, CancellationStopsAStalledRequestPromptly) {
  // Shared between the handler and this test, because the handler can still be in its three-second
  // sleep when the test body has ended and dropped its own reference.
  auto held = std::make_shared<testing::Signal>();
  server_.Override("/stall", [held](const httplib::Request&, httplib::Response& res) {
    // Raised before the sleep, so the cancellation falls into the time when the request has
    // arrived and no response has begun.
    held->Raise();
    std::this_thread::sleep_for(3s);
    res.set_content("late", "text/plain");
  });
  HttpClient client(RepositoryRedirectPolicy(true));
  Context context = Context::WithCancel(Context::Background());
  // Cancelled while the server holds the request, not before the request is out.
  std::jthread canceller([&] {
    // The wait is bounded so that the thread ends even if the request never arrives. The jthread
    // is declared after `held` and `context`, so its destructor joins before either of them goes
    // away.
    held->Wait(10s);
    context.Cancel();
  });
  // Had the client waited for the server, it would have received "late" with status 200.
  auto fetched = Get(client, server_.url() + "/stall", context);
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(Is(fetched.status.error(), kCanceled)) << fetched.status.error().message();
  EXPECT_EQ(fetched.body, "");
}

TEST_F(HttpTest, HeaderTimeout) {
  server_.Override("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(2s);
    res.set_content("late", "text/plain");
  });
  HttpSettings settings;
  // Ten times shorter than the server's two-second delay, so a loaded machine does not blur which
  // of the two comes first.
  settings.header_timeout = 200ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  auto fetched = Get(client, server_.url() + "/slow");
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(fetched.status.error().message().ends_with("timeout awaiting response headers"));
}

// Sends a body of `total` bytes: `head` bytes at once, then `step` bytes every `pause`.
TestServerHandler Trickle(size_t total, size_t head, size_t step, std::chrono::milliseconds pause) {
  // Both lambdas capture by value: the outer one runs after Trickle has returned, and the inner
  // one is called for the body after the handler itself has returned.
  return [=](const httplib::Request&, httplib::Response& res) {
    // The length is announced up front and the provider is called again with a growing offset
    // until `total` bytes are out.
    res.set_content_provider(total, "application/octet-stream",
                             [=](size_t offset, size_t, httplib::DataSink& sink) {
                               // The pause comes before each piece outside the head. With a head
                               // of 0 even the first piece waits: 12,000 bytes in steps of 1,500
                               // at 100 ms make eight pieces and take about 0.8 s.
                               if (offset >= head) std::this_thread::sleep_for(pause);
                               // The first call has offset 0 and sends the head in one block;
                               // std::min keeps the last piece from running past `total`. When
                               // head equals total, that one block is the body, and a step of 0 is
                               // never used.
                               size_t count = std::min(total - offset, offset < head ? head : step);
                               std::string block(count, 'x');
                               return sink.write(block.data(), block.size());
                             });
  };
}

TEST_F(HttpTest, AStalledBodyEndsWithWhatArrivedKeptAndASlowOneCompletes) {
  HttpSettings settings;
  // The rule asks for 1,024 bytes in each 400 ms. After its head the first body gives about 40
  // bytes in that time and would need 950 s to finish; the second gives about 6,000.
  settings.stall_bytes = 1024;
  settings.stall_window = 400ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);

  server_.Override("/trickle", Trickle(100'000, 5'000, 10, 100ms));
  auto stalled = Get(client, server_.url() + "/trickle");
  ASSERT_FALSE(stalled.status);
  EXPECT_TRUE(Is(stalled.status.error(), kStalled));
  EXPECT_EQ(
      stalled.status.error().message(),
      "Get \"" + server_.url() + "/trickle\": transfer stalled: fewer than 1024 bytes in 0.4 s");
  // The 5,000 bytes of the head reach the caller although the request fails, so a caller must
  // expect a partly filled body next to an error status.
  EXPECT_GE(stalled.body.size(), 5'000u) << "what arrived was delivered";
  EXPECT_LT(stalled.body.size(), 100'000u);

  // Slow, but above the rule in every window: it runs to its end.
  server_.Override("/slow", Trickle(12'000, 0, 1'500, 100ms));
  auto slow = Get(client, server_.url() + "/slow");
  ASSERT_TRUE(slow.status) << slow.status.error().message();
  EXPECT_EQ(slow.body.size(), 12'000u);
}

TEST_F(HttpTest, AReceiveRateHoldsTheBodyToItAndItsHoldsAreNotAStall) {
  // 400,000 bytes at 200,000 B/s: whatever the pieces, the last cannot start before all but one
  // piece (25,000 bytes at this rate) had their time. The stall rule asks for more than the rate
  // gives in its window; held time must not count against the server.
  server_.Override("/big", Trickle(400'000, 400'000, 0, 0ms));
  HttpSettings settings;
  // At this rate a 300 ms window lets through about 60,000 bytes, below the 100,000 that the stall
  // rule demands. If the client's own holds counted as silence from the server, this request would
  // fail as stalled.
  settings.max_receive_rate = 200'000;
  settings.stall_bytes = 100'000;
  settings.stall_window = 300ms;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  const auto started = std::chrono::steady_clock::now();
  auto fetched = Get(client, server_.url() + "/big");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.body.size(), 400'000u);
  // 400,000 less one piece of 25,000 leaves 375,000 bytes, which take 1.875 s at 200,000 B/s.
  // There is no upper bound, since a slow machine may take longer.
  EXPECT_GE(took, 1'875ms) << "the body came faster than the limit";
}

TEST_F(HttpTest, ADialTurnedDuringABodyHoldsTheRestToTheLowerOfItAndTheCeiling) {
  // Unlimited by the dial until 100,000 bytes are in, then 100,000 B/s under a ceiling ten times
  // higher: the other 300,000 bytes wait for all but their last piece (at most the ceiling's
  // 125,000 bytes), at least 1.75 seconds.
  server_.Override("/big", Trickle(400'000, 400'000, 0, 0ms));
  // 0 means that the dial sets no limit, so at first just the ceiling in max_receive_rate holds.
  // The dial is shared with the client's settings and atomic, so it can be turned while a transfer
  // runs.
  auto dial = std::make_shared<std::atomic<int64_t>>(0);
  HttpSettings settings;
  settings.max_receive_rate = 1'000'000;
  settings.receive_dial = dial;
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  std::string body;
  std::optional<std::chrono::steady_clock::time_point> turned;
  // Calls the client directly because the dial has to be turned from inside the body callback,
  // between two pieces of one transfer.
  auto got = client.Get(
      Context::Background(), server_.url() + "/big", {},
      [](const HttpResponse&) -> Status { return {}; },
      [&](std::string_view piece) -> Status {
        body.append(piece);
        // `turned` makes this happen once, at the first piece that brings the body to 100,000
        // bytes or more. The time is taken after the store, so the measured rest begins with the
        // new rate in place.
        if (!turned && body.size() >= 100'000) {
          dial->store(100'000);
          turned = std::chrono::steady_clock::now();
        }
        // An empty Status is success and lets the transfer go on.
        return {};
      });
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(turned);
  EXPECT_EQ(body.size(), 400'000u);
  const auto rest = std::chrono::steady_clock::now() - *turned;
  // The bound is 50 ms below the 1.75 s worked out above, as slack for the timing.
  EXPECT_GE(rest, 1'700ms) << "the rest came faster than the dial allows";
}

TEST_F(HttpTest, CancellationEndsAHoldOfTheReceiveRate) {
  server_.Override("/big", Trickle(1'000'000, 1'000'000, 0, 0ms));
  HttpSettings settings;
  settings.max_receive_rate = 10'000;  // 100 s for the body
  HttpClient client(RepositoryRedirectPolicy(true), settings);
  Context context = Context::WithCancel(Context::Background());
  // The server has its whole body ready in one block, so it is the client's own hold that the
  // cancellation has to interrupt here, not a wait for the server.
  auto fetched = GetCancelledAtFirstBytes(client, server_.url() + "/big", context);
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(Is(fetched.status.error(), kCanceled)) << fetched.status.error().message();
  EXPECT_TRUE(fetched.status.error().message().starts_with("Get \"" + server_.url() + "/big\": "))
      << fetched.status.error().message();
  // A body short of its full size shows that the hold was cut off rather than waited out.
  EXPECT_LT(fetched.body.size(), 1'000'000u);
}

TEST_F(HttpTest, ARedirectWithAnEndlessBodyIsFollowedWithoutReadingIt) {
  int64_t sent = 0;
  server_.Override("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server_.url() + "/file.txt");
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      std::string block(64 * 1024, 'x');
      sent += static_cast<int64_t>(block.size());
      // The cap of 1 GiB lets the provider stop even for a client that does read the body. The
      // block that brings the count to 1 GiB is no longer sent: the provider returns false
      // instead, which ends the response.
      return sent < (int64_t{1} << 30) && sink.write(block.data(), block.size());
    });
  });
  testing::WriteFile(dir_ / "file.txt", "content");
  HttpClient client(RepositoryRedirectPolicy(true));
  auto fetched = Get(client, server_.url() + "/moved");
  ASSERT_TRUE(fetched.status) << fetched.status.error().message();
  EXPECT_EQ(fetched.body, "content");
  EXPECT_EQ(fetched.response.status, 200);
}

TEST_F(HttpTest, FetcherReportsStatusAndMissingFiles) {
  server_.Override("/broken",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  testing::WriteFile(dir_ / "small.json", "{}");
  HttpClient client(RepositoryRedirectPolicy(true));
  TufFetcher fetcher(Context::Background(), client);
  auto missing = fetcher.FetchBytes(server_.url() + "/absent.json", 100);
  ASSERT_FALSE(missing);
  // A 404 gets an error kind of its own, so that a caller can tell an absent file from a failing
  // server; the 500 below must not carry it.
  EXPECT_TRUE(Is(missing.error(), tuf::kRemoteFileMissing));
  EXPECT_EQ(missing.error().message(),
            "unsuccessful download of " + server_.url() + "/absent.json: HTTP status 404");
  auto broken = fetcher.FetchBytes(server_.url() + "/broken", 100);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(Is(broken.error(), tuf::kRemoteFileMissing));
  // The limit is inclusive: "{}" has two bytes, so a limit of 2 returns it and a limit of 1 fails.
  EXPECT_EQ(fetcher.FetchBytes(server_.url() + "/small.json", 2).value(), "{}");
  auto over = fetcher.FetchBytes(server_.url() + "/small.json", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "metadata exceeds size limit");
}

TEST_F(HttpTest, ConnectionRefusedIsAnErrorNamingTheUrl) {
  HttpClient client(RepositoryRedirectPolicy(true));
  // Relies on nothing listening on port 1 of the loopback address.
  auto fetched = Get(client, "http://127.0.0.1:1/x");
  ASSERT_FALSE(fetched.status);
  EXPECT_TRUE(fetched.status.error().message().starts_with("Get \"http://127.0.0.1:1/x\": "));
}

}  // namespace
}  // namespace talmora::net
