#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace talmora {
namespace {

const Error kSentinel("installed game files need repair");

TEST(Error, WrappingKeepsTheCauseRecognisable) {
  Error once = Wrap("verify: ", kSentinel);
  Error twice = Wrap("install: ", once);
  EXPECT_EQ(twice.message(), "install: verify: installed game files need repair");
  EXPECT_TRUE(Is(twice, kSentinel));
  EXPECT_TRUE(Is(twice, once));
  EXPECT_FALSE(Is(once, twice));
}

TEST(Error, IdentityIsNotTheText) {
  Error lookalike("installed game files need repair");
  EXPECT_FALSE(Is(lookalike, kSentinel));
  Error copy = kSentinel;
  EXPECT_TRUE(Is(copy, kSentinel));
}

TEST(Error, SystemErrorsAreLowerCaseAndKeepTheirCode) {
  Error error = Error::System(ENOENT, "open /x");
  EXPECT_EQ(error.message(), "open /x: no such file or directory");
  EXPECT_EQ(Wrap("launcher is not configured: ", error).system_code(), ENOENT);
  EXPECT_EQ(kSentinel.system_code(), 0);
}

}  // namespace
}  // namespace talmora
