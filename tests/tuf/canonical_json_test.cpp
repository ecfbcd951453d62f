/*
 * Parses small JSON texts and compares the canonical output with an expected string, covering key
 * order, string escapes and the largest unsigned 64-bit integer, then expects an error for a
 * fraction.
 */
#include "tuf/canonical_json.h"

#include <gtest/gtest.h>

namespace talmora::tuf {
namespace {

TEST(CanonicalJson, SortsKeysEscapesMinimallyAndRefusesFloats) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"b":1,"a":{"d":[true,null,-3],"c":"x"}})", R"({"a":{"c":"x","d":[true,null,-3]},"b":1})"},
      {R"({"s":"q\"b\\n\u00e9\n"})", "{\"s\":\"q\\\"b\\\\n\xc3\xa9\n\"}"},
      {R"({"B":1,"a":2,"_":3})", R"({"B":1,"_":3,"a":2})"},
      {R"(18446744073709551615)", "18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto json = ParseJson(c.in);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(json);
    EXPECT_EQ(CanonicalJson(*json).value(), c.out);
  }
  EXPECT_FALSE(CanonicalJson(ParseJson(R"({"a":1.5})").value()));
}

}  // namespace
}  // namespace talmora::tuf
