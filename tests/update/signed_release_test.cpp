/*
 * Checks that targetURL puts the digest before the last path part and percent-encodes the space in
 * a name.
 */
#include "update/signed_release.h"

#include <gtest/gtest.h>

namespace talmora::update {
namespace {

TEST(TargetUrl, HashPrefixedAndEncoded) {
  EXPECT_EQ(targetURL("B/", "game/qa/pack 1.zip", "D"), "B/game/qa/D.pack%201.zip");
  // Three trailing slashes on the base become one.
  EXPECT_EQ(targetURL("https://r.example/targets///", "a.zip", "D"),
            "https://r.example/targets/D.a.zip");
}

}  // namespace
}  // namespace talmora::update
