/*
 * Checks that an error keeps its identity and system code through wrapping and copying, while its
 * message gains a prefix, and that system errors read the same everywhere.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace talmora {
namespace {

// An Error built from text has an identity of its own, so code that reports this condition must
// wrap or copy this object; building another with the same text would not match.
const Error kSentinel("installed game files need repair");

TEST(Error, WrappingKeepsTheCauseRecognisable) {
  Error once = Wrap("verify: ", kSentinel);
  Error twice = Wrap("install: ", once);
  EXPECT_EQ(twice.message(), "install: verify: installed game files need repair");
  EXPECT_TRUE(Is(twice, kSentinel));
  EXPECT_TRUE(Is(twice, once));
  // The search runs from the wrapper inwards: once lies inside twice, not the other way round.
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
  // The code is read through the added prefix, so callers can still test for ENOENT; an error made
  // from text alone gives 0.
  EXPECT_EQ(Wrap("launcher is not configured: ", error).system_code(), ENOENT);
  EXPECT_EQ(kSentinel.system_code(), 0);
}

// The texts a user reads are the same on every platform, also for the codes one C library has no
// text for.
TEST(Error, SystemTextsAreTheSameOnEveryPlatform) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOSPC, "no space left on device"},
      {EISDIR, "is a directory"},
      {EXDEV, "invalid cross-device link"},
      {ELOOP, "too many levels of symbolic links"},
      {ETIMEDOUT, "connection timed out"},
      {ECANCELED, "operation canceled"},
      {ETXTBSY, "text file busy"},
      {ECONNREFUSED, "connection refused"},
      {EWOULDBLOCK, "resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Error::System(c.code, "op").message(), std::string("op: ") + c.text) << c.code;
  }
}

}  // namespace
}  // namespace talmora
