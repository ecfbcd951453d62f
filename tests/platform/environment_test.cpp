// The process environment on both platforms: values in UTF-8 whatever the system's code page,
// a default that yields to the user's own value and leaves with its scope.
#include "platform/environment.h"

#include <gtest/gtest.h>

namespace talmora::platform {
namespace {

TEST(Environment, ADefaultReadsBackWholeAndLeavesWithItsScope) {
  const std::string name = "TALMORA_ENVIRONMENT_TEST_VALUE";
  ASSERT_FALSE(EnvironmentVariable(name));
  {
    // Outside every ANSI code page at once: only a UTF-16 read on Windows keeps it.
    ScopedEnvironmentDefault value(name, "Spiel \xc3\xbc \xe2\x80\x93 \xe6\xb8\xb8\xe6\x88\x8f");
    EXPECT_EQ(EnvironmentVariable(name), "Spiel \xc3\xbc \xe2\x80\x93 \xe6\xb8\xb8\xe6\x88\x8f");
    {
      ScopedEnvironmentDefault second(name, "other");
      EXPECT_EQ(EnvironmentVariable(name), "Spiel \xc3\xbc \xe2\x80\x93 \xe6\xb8\xb8\xe6\x88\x8f");
    }
    EXPECT_TRUE(EnvironmentVariable(name)) << "the inner default took away the outer value";
  }
  EXPECT_FALSE(EnvironmentVariable(name));
}

TEST(Environment, ALongValueIsReadWhole) {
  const std::string long_value(5000, 'x');
  ScopedEnvironmentDefault value("TALMORA_ENVIRONMENT_TEST_LONG", long_value);
  EXPECT_EQ(EnvironmentVariable("TALMORA_ENVIRONMENT_TEST_LONG"), long_value);
}

}  // namespace
}  // namespace talmora::platform
