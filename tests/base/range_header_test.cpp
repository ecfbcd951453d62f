// The Range header our loopback servers answer: every form, and what they refuse with 416.
#include "base/range_header.h"

#include <gtest/gtest.h>

namespace talmora {
namespace {

TEST(RangeHeader, EachFormGivesItsBytesAndEverythingElseIsRefused) {
  const struct {
    const char* header;
    int64_t size;
    std::optional<ByteRange> range;
  } cases[] = {
      {"bytes=0-", 100, ByteRange{0, 100}},
      {"bytes=10-", 100, ByteRange{10, 100}},
      {"bytes=10-19", 100, ByteRange{10, 20}},
      {"bytes=0-0", 100, ByteRange{0, 1}},
      {"bytes=99-99", 100, ByteRange{99, 100}},
      {"bytes=90-500", 100, ByteRange{90, 100}},  // an end past the body stops at its end
      {"bytes=-10", 100, ByteRange{90, 100}},
      {"bytes=-500", 100, ByteRange{0, 100}},  // a suffix longer than the body: all of it
      // Out of bounds.
      {"bytes=100-", 100, std::nullopt},
      {"bytes=150-160", 100, std::nullopt},
      {"bytes=0-", 0, std::nullopt},
      {"bytes=-5", 0, std::nullopt},
      {"bytes=-0", 100, std::nullopt},
      // Several ranges: not served.
      {"bytes=0-10,20-30", 100, std::nullopt},
      {"bytes=0-,50-", 100, std::nullopt},
      // Malformed.
      {"bytes=20-10", 100, std::nullopt},
      {"bytes=", 100, std::nullopt},
      {"bytes=-", 100, std::nullopt},
      {"bytes=5", 100, std::nullopt},
      {"bytes=a-10", 100, std::nullopt},
      {"bytes=5-x", 100, std::nullopt},
      {"bytes= 5-", 100, std::nullopt},
      {"bytes=+5-", 100, std::nullopt},
      {"bytes=--5", 100, std::nullopt},
      {"bytes=99999999999999999999-", 100, std::nullopt},
      // An end or a suffix past 64 bits is no number; the largest that fits stops at the end.
      {"bytes=10-99999999999999999999", 100, std::nullopt},
      {"bytes=10-18446744073709551616", 100, std::nullopt},
      {"bytes=-99999999999999999999", 100, std::nullopt},
      {"bytes=10-9223372036854775807", 100, ByteRange{10, 100}},
      {"bytes=-9223372036854775807", 100, ByteRange{0, 100}},
      {"items=0-10", 100, std::nullopt},
      {"Bytes=0-10", 100, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRangeHeader(c.header, c.size), c.range) << c.header << " of " << c.size;
  }
}

}  // namespace
}  // namespace talmora
