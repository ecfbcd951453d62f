/*
 * Checks the small text and byte helpers: quoting for messages, hex in both directions, SHA-256
 * and random bytes.
 */
#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/quote.h"
#include "base/random.h"
#include "base/sha256.h"

namespace talmora {
namespace {

TEST(Quote, EscapesLikeAQuotedLiteral) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"QA", R"("QA")"},
      {" prod", R"(" prod")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\a", R"("\n\t\a")"},
      {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"caf\xc3\xa9 \xe2\x80\x99", "\"caf\xc3\xa9 \xe2\x80\x99\""},
      {"\xc2\xa0", R"("\u00a0")"},      // no-break space is not printed as is
      {"\xe2\x80\x8b", R"("\u200b")"},  // nor a format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

TEST(Hex, RoundTripAndRefusals) {
  std::vector<uint8_t> bytes{0x00, 0xab, 0xff};
  EXPECT_EQ(HexEncode(bytes), "00abff");
  EXPECT_EQ(HexDecode("00ABff"), bytes);
  // An odd number of digits and a character that is no digit are refused; empty input is valid and
  // gives no bytes.
  EXPECT_FALSE(HexDecode("abc"));
  EXPECT_FALSE(HexDecode("zz"));
  EXPECT_EQ(HexDecode(""), std::vector<uint8_t>{});
}

TEST(Sha256, KnownDigestsAndStreaming) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 hash;
  hash.Update("a");
  hash.Update("bc");
  // Feeding "a" and "bc" must equal hashing "abc" at once.
  EXPECT_EQ(hash.FinishHex(), Sha256Hex("abc"));
  hash.Update("abc");  // usable again after Finish
  EXPECT_EQ(hash.FinishHex(), Sha256Hex("abc"));
}

TEST(Random, BytesDiffer) {
  auto a = RandomBytes(32);
  auto b = RandomBytes(32);
  // Both results must hold a value before they are dereferenced below.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace talmora
