// The size limit belongs to the fetcher base: no transport can leave it out.
#include "tuf/fetcher.h"

#include <gtest/gtest.h>

namespace talmora::tuf {
namespace {

// A transport that would send `chunks` blocks of 100 bytes.
class CountingTransport : public Fetcher {
 public:
  explicit CountingTransport(int chunks) : chunks_(chunks) {}
  int sent = 0;

 protected:
  Status Transfer(const std::string&,
                  const std::function<Status(std::string_view)>& sink) override {
    const std::string block(100, 'x');
    for (int i = 0; i < chunks_; ++i) {
      ++sent;
      if (auto taken = sink(block); !taken) return taken;
    }
    return {};
  }

 private:
  int chunks_;
};

TEST(Fetcher, TheLimitStopsEveryTransportAtTheFirstByteTooMany) {
  struct Case {
    int chunks;
    int64_t limit;
    bool fits;
    int sent;  // blocks handed over before the fetch ended
  } cases[] = {
      {10, 1000, true, 10}, {10, 999, false, 10}, {1'000'000, 250, false, 3}, {0, 0, true, 0}};
  for (const auto& c : cases) {
    CountingTransport transport(c.chunks);
    auto body = transport.FetchBytes("https://r/x", c.limit);
    EXPECT_EQ(body.has_value(), c.fits) << c.limit;
    EXPECT_EQ(transport.sent, c.sent) << c.limit;
    if (body) {
      EXPECT_EQ(body->size(), static_cast<size_t>(c.chunks * 100));
    } else {
      EXPECT_TRUE(Is(body.error(), kExceedsSizeLimit));
      EXPECT_EQ(body.error().message(), "metadata exceeds size limit");
    }
  }
}

}  // namespace
}  // namespace talmora::tuf
