// The names inside a release repository, and the parser of versioned ones, in one table each.
#include "release/repository_layout.h"

#include <gtest/gtest.h>

namespace talmora::release {
namespace {

TEST(RepositoryLayout, EveryNameIsBuiltAsTheRepositoryHasIt) {
  const struct {
    std::string built, expected;
  } cases[] = {
      {MetadataName("timestamp"), "timestamp.json"},
      {MetadataName("root"), "root.json"},
      {VersionedMetadataName(1, "root"), "1.root.json"},
      {VersionedMetadataName(42, "snapshot"), "42.snapshot.json"},
      {HashPrefixedPath("game/qa/talmora-1.0.zip", "ab12"), "game/qa/ab12.talmora-1.0.zip"},
      {HashPrefixedPath("notes.txt", "ab12"), "ab12.notes.txt"},
      {ManifestTarget("game", "linux-amd64"), "game/linux-amd64.json"},
      {ManifestTarget("game/dev", "windows-amd64"), "game/dev/windows-amd64.json"},
      {ManifestTarget(kLauncherProduct, "linux-amd64"), "launcher/linux-amd64.json"},
      {GameArchiveTarget("game/qa", "1.2.0"), "game/qa/talmora-1.2.0.zip"},
      {GameArchiveTarget("game/qa", "1.2.0", "windows-amd64"),
       "game/qa/talmora-1.2.0-windows-amd64.zip"},
      {LauncherArchiveTarget("0.2.7"), "launcher/talmora-launcher-0.2.7.zip"},
      {ChunkIndexTarget("game/qa/talmora-1.2.0.zip"), "game/qa/talmora-1.2.0.chunks"},
      {ChunkIndexTarget("game/talmora-1.2.0"), "game/talmora-1.2.0.chunks"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// The whole name must be decimal digits, the role and .json, with nothing before or after. At most
// 18 digits are read: 999999999999999999 fits int64_t, where 19 digits could overflow, and even 10
// to the 18th, which would fit, is refused for its length. Leading zeros are accepted, so 007
// gives 7.
TEST(RepositoryLayout, OnlyAVersionedNameOfTheRoleGivesItsVersion) {
  const struct {
    const char* name;
    std::optional<int64_t> version;
  } cases[] = {
      {"1.root.json", 1},
      {"12.root.json", 12},
      {"007.root.json", 7},
      {"999999999999999999.root.json", 999'999'999'999'999'999},  // 18 digits
      {"1000000000000000000.root.json", std::nullopt},            // 19
      {"root.json", std::nullopt},
      {".root.json", std::nullopt},
      {"3.targets.json", std::nullopt},
      {"x3.root.json", std::nullopt},
      {"-3.root.json", std::nullopt},
      {"3.root.json.tmp", std::nullopt},
      {"3.root.jsonx", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseVersionedMetadataName(c.name, "root"), c.version) << c.name;
  }
  // The parser must read back what the builder writes, for a role other than root too.
  EXPECT_EQ(ParseVersionedMetadataName(VersionedMetadataName(5, "targets"), "targets"), 5);
}

}  // namespace
}  // namespace talmora::release
