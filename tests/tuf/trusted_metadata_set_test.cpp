// The client's rules on bytes alone, at fixed reference times: no server, no clock.
#include "tuf/trusted_metadata_set.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/tuf_repo.h"

namespace talmora::tuf {
namespace {

// tm counts years from 1900 and months from 0, and timegm reads the fields as UTC whatever the
// local zone. Utc(2026, 12, 31, 86'399) is 23:59:59, one second before Utc(2027, 1, 1).
std::time_t Utc(int year, int month, int day, int seconds_after_midnight = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return timegm(&t) + seconds_after_midnight;
}

class TrustedMetadataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(repo_.directory());
    // Each role expires on its own New Year's Day: targets first, root last.
    repo_.Apply(R"([{"op":"init","expires":"2030-01-01T00:00:00Z"},
                    {"op":"target","path":"a.txt","content":"a"},
                    {"op":"publish","expires":{"targets":"2027-01-01T00:00:00Z",
                                               "snapshot":"2028-01-01T00:00:00Z",
                                               "timestamp":"2029-01-01T00:00:00Z"}}])");
  }
  std::string Read(const std::string& name) const {
    return platform::ReadFile(repo_.metadata() + "/" + name).value();
  }
  // The whole workflow at `now`: the first error, or "" when every role loads.
  std::string LoadAt(std::time_t now) const {
    // The reference time is given once, here; the later steps take none and are judged by it.
    auto set = TrustedMetadataSet::Create(Read("1.root.json"), now);
    if (!set) return set.error().message();
    // The order matters, since each step needs the one before it. The loop returns at the first
    // failure, so a later role's error never hides an earlier one.
    for (auto step : std::initializer_list<std::function<Status()>>{
             [&] { return set->UpdateTimestamp(Read("timestamp.json")); },
             [&] { return set->UpdateSnapshot(Read("1.snapshot.json"), false); },
             [&] {
               // The last two arguments name the role being loaded and the role that delegates to
               // it.
               return set->UpdateDelegatedTargets(Read("1.targets.json"), "targets", "root");
             }}) {
      if (auto done = step(); !done) return done.error().message();
    }
    return "";
  }

  // Must stay above repo_, which is built from it and is destroyed first.
  testing::TempDir dir_;
  testing::TufRepo repo_{dir_ / "repo"};
};

// Expiry is exclusive: everything loads one second before 2027, and targets is refused at its very
// first second. From 2028 on several roles are expired at once, and the expected error is that of
// the one checked first, so targets gives way to snapshot, then timestamp, then root.
TEST_F(TrustedMetadataSetTest, EachRoleExpiresAtItsOwnInstant) {
  struct Case {
    std::time_t now;
    std::string error;
  } cases[] = {
      {Utc(2026, 12, 31, 86'399), ""},
      {Utc(2027, 1, 1), "targets.json is expired"},
      {Utc(2027, 12, 31, 86'399), "targets.json is expired"},
      {Utc(2028, 1, 1), "snapshot.json is expired"},
      {Utc(2029, 1, 1), "timestamp.json is expired"},
      {Utc(2030, 1, 1), "final root.json is expired"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAt(c.now), c.error) << c.now;
}

// Starts with no metadata, so a test must apply an "init" before it calls Trusted() or Meta().
// Unlike the fixture above, it judges expiry by the real clock.
class TrustedSetTest : public ::testing::Test {
 protected:
  std::string Meta(const std::string& name) {
    return testing::ReadText(repo_.metadata() + "/" + name);
  }
  // Returns a new set that knows the root alone; the caller loads the other roles in order.
  TrustedMetadataSet Trusted() {
    return TrustedMetadataSet::Create(testing::ReadText(repo_.trusted_root()), std::time(nullptr))
        .value();
  }

  testing::TempDir dir_;
  testing::TufRepo repo_{dir_.path()};
};

TEST_F(TrustedSetTest, AcceptsEachSchemeAndTheWholeChain) {
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    // A directory and repository of its own for each key type keep keys and versions from carrying
    // over.
    testing::TempDir dir;
    testing::TufRepo repo(dir.path());
    repo.Apply(std::string(R"([{"op":"init","keyType":")") + type +
               R"("},{"op":"target","path":"a.txt","content":"A"},{"op":"publish"}])");
    auto trusted =
        TrustedMetadataSet::Create(testing::ReadText(repo.trusted_root()), std::time(nullptr));
    ASSERT_TRUE(trusted) << type << ": " << trusted.error().message();
    ASSERT_TRUE(trusted->UpdateTimestamp(testing::ReadText(repo.metadata() + "/timestamp.json")))
        << type;
    ASSERT_TRUE(
        trusted->UpdateSnapshot(testing::ReadText(repo.metadata() + "/snapshot.json"), false))
        << type;
    auto targets = trusted->UpdateDelegatedTargets(
        testing::ReadText(repo.metadata() + "/targets.json"), kTargets, kRoot);
    ASSERT_TRUE(targets) << type << ": " << targets.error().message();
    // The content "A" is one byte long.
    EXPECT_EQ(trusted->targets(kTargets)->signed_.Find("a.txt")->length, 1);
  }
}

// One set goes through the whole sequence, so the test also shows that a refused update leaves it
// usable for the next correct one.
TEST_F(TrustedSetTest, RefusesTamperedAndMisorderedMetadata) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  std::string timestamp = Meta("timestamp.json");
  std::string tampered = timestamp;
  // The text replaced is 12 characters long and so is its successor; the JSON stays well formed
  // and only the signature stops matching.
  tampered.replace(tampered.find("\"version\": 1"), 12, "\"version\": 7");
  auto set = Trusted();
  EXPECT_EQ(set.UpdateTimestamp(tampered).error().message(), "timestamp was signed by 0/1 keys");
  // The tampered timestamp was not kept, so the set still counts as having none.
  EXPECT_EQ(set.UpdateSnapshot(Meta("snapshot.json"), false).error().message(),
            "cannot update snapshot before timestamp");
  ASSERT_TRUE(set.UpdateTimestamp(timestamp));
  // Loading the same version again has an error kind of its own, so a caller can tell "nothing
  // new" from a rollback.
  EXPECT_TRUE(Is(set.UpdateTimestamp(timestamp).error(), kEqualVersion));
  EXPECT_EQ(set.UpdateRoot(Meta("1.root.json")).error().message(),
            "cannot update root after timestamp");
  EXPECT_EQ(set.UpdateDelegatedTargets(Meta("targets.json"), kTargets, kRoot).error().message(),
            "cannot load targets before snapshot");
  // A snapshot whose bytes differ from what the timestamp signed (here: different whitespace).
  auto snapshot = ParseJson(Meta("snapshot.json")).value();
  // dump() writes the same JSON without the whitespace, which changes the bytes but not the
  // content.
  EXPECT_NE(set.UpdateSnapshot(snapshot.dump(), false).error().message().find("snapshot.json"),
            std::string::npos);
}

TEST_F(TrustedSetTest, ThresholdCountsDistinctValidSignatures) {
  repo_.Apply(R"([{"op":"init","keysPerRole":{"timestamp":2},"thresholds":{"timestamp":2}},
                  {"op":"publish","signWith":{"timestamp":["timestamp1"]}}])");
  // Made before the second publish and used after it: that publish leaves the root alone, so the
  // keys known here still apply, and the failed attempt must not block the complete one.
  auto set = Trusted();
  EXPECT_EQ(set.UpdateTimestamp(Meta("timestamp.json")).error().message(),
            "timestamp was signed by 1/2 keys");
  repo_.Apply(R"([{"op":"publish"}])");
  EXPECT_TRUE(set.UpdateTimestamp(Meta("timestamp.json")));
}

}  // namespace
}  // namespace talmora::tuf
