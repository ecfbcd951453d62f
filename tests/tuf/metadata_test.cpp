// Metadata parsing and the trusted metadata set, fed with bytes that an independent signer made.
#include <gtest/gtest.h>

#include <filesystem>

#include <openssl/evp.h>

#include "base/hex.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/tuf_repo.h"
#include "tuf/metadata.h"
#include "tuf/trusted_metadata_set.h"

namespace talmora::tuf {
namespace {

std::string Read(const std::string& path) { return platform::ReadFile(path).value(); }

class TrustedSetTest : public ::testing::Test {
 protected:
  std::string Meta(const std::string& name) { return Read(repo_.metadata() + "/" + name); }
  TrustedMetadataSet Trusted() {
    return TrustedMetadataSet::Create(Read(repo_.trusted_root()), std::time(nullptr)).value();
  }

  testing::TempDir dir_;
  testing::TufRepo repo_{dir_.path()};
};

TEST_F(TrustedSetTest, AcceptsEachSchemeAndTheWholeChain) {
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    testing::TempDir dir;
    testing::TufRepo repo(dir.path());
    repo.Apply(std::string(R"([{"op":"init","keyType":")") + type +
               R"("},{"op":"target","path":"a.txt","content":"A"},{"op":"publish"}])");
    auto trusted = TrustedMetadataSet::Create(Read(repo.trusted_root()), std::time(nullptr));
    ASSERT_TRUE(trusted) << type << ": " << trusted.error().message();
    ASSERT_TRUE(trusted->UpdateTimestamp(Read(repo.metadata() + "/timestamp.json"))) << type;
    ASSERT_TRUE(trusted->UpdateSnapshot(Read(repo.metadata() + "/snapshot.json"), false)) << type;
    auto targets = trusted->UpdateDelegatedTargets(Read(repo.metadata() + "/targets.json"),
                                                   kTargets, kRoot);
    ASSERT_TRUE(targets) << type << ": " << targets.error().message();
    EXPECT_EQ(trusted->targets(kTargets)->signed_.Find("a.txt")->length, 1);
  }
}

TEST_F(TrustedSetTest, RefusesTamperedAndMisorderedMetadata) {
  repo_.Apply(R"([{"op":"init"},{"op":"publish"}])");
  std::string timestamp = Meta("timestamp.json");
  std::string tampered = timestamp;
  tampered.replace(tampered.find("\"version\": 1"), 12, "\"version\": 7");
  auto set = Trusted();
  EXPECT_EQ(set.UpdateTimestamp(tampered).error().message(), "timestamp was signed by 0/1 keys");
  EXPECT_EQ(set.UpdateSnapshot(Meta("snapshot.json"), false).error().message(),
            "cannot update snapshot before timestamp");
  ASSERT_TRUE(set.UpdateTimestamp(timestamp));
  EXPECT_TRUE(Is(set.UpdateTimestamp(timestamp).error(), kEqualVersion));
  EXPECT_EQ(set.UpdateRoot(Meta("1.root.json")).error().message(),
            "cannot update root after timestamp");
  EXPECT_EQ(set.UpdateDelegatedTargets(Meta("targets.json"), kTargets, kRoot).error().message(),
            "cannot load targets before snapshot");
  // A snapshot whose bytes differ from what the timestamp signed (here: different whitespace).
  auto snapshot = ParseJson(Meta("snapshot.json")).value();
  EXPECT_NE(set.UpdateSnapshot(snapshot.dump(), false).error().message().find("snapshot.json"),
            std::string::npos);
}

TEST_F(TrustedSetTest, ThresholdCountsDistinctValidSignatures) {
  repo_.Apply(R"([{"op":"init","keysPerRole":{"timestamp":2},"thresholds":{"timestamp":2}},
                  {"op":"publish","signWith":{"timestamp":["timestamp1"]}}])");
  auto set = Trusted();
  EXPECT_EQ(set.UpdateTimestamp(Meta("timestamp.json")).error().message(),
            "timestamp was signed by 1/2 keys");
  repo_.Apply(R"([{"op":"publish"}])");
  EXPECT_TRUE(set.UpdateTimestamp(Meta("timestamp.json")));
}

TEST(Metadata, StrictParsing) {
  const std::string head = R"({"signatures":[],"signed":{"_type":"timestamp","spec_version":)";
  const std::string meta = R"("meta":{"snapshot.json":{"version":1}})";
  struct Case {
    std::string text, message;
  } cases[] = {
      {head + R"("2.0.0","version":1,"expires":"2030-01-01T00:00:00Z",)" + meta + "}}",
       "unsupported spec_version \"2.0.0\""},
      {head + R"("1.0","version":0,"expires":"2030-01-01T00:00:00Z",)" + meta + "}}",
       "timestamp version must be at least 1"},
      {head + R"("1.0.31","version":1,"expires":"2030-01-01 00:00:00",)" + meta + "}}",
       "invalid expiry time \"2030-01-01 00:00:00\""},
      {head + R"("1.0.31","version":true,"expires":"2030-01-01T00:00:00Z",)" + meta + "}}",
       "timestamp.version must be an integer"},
      {R"({"signatures":[],"signed":{"_type":"snapshot"}})", "expected timestamp metadata, got \"snapshot\""},
      {R"({"signatures":[{"keyid":"a","sig":"00"},{"keyid":"a","sig":"00"}],"signed":{}})",
       "timestamp metadata: multiple signatures for keyid a"},
      {head + R"("1.0.31","version":1,"expires":"2030-01-01T00:00:00Z","meta":{}}})",
       "timestamp.meta has no \"snapshot.json\""},
      {head + R"("1.0.31","version":1,"expires":"2030-01-01T00:00:00Z",)" +
           R"("meta":{"snapshot.json":{"version":1,"length":-1}}}})",
       "timestamp.meta.snapshot.json.length must not be negative"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseTimestamp(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(Metadata, DelegatedPathMatching) {
  DelegatedRole role;
  role.paths = std::vector<std::string>{"game/*.json", "files/?.bin", "exact.txt"};
  struct Case {
    std::string path;
    bool delegated;
  } cases[] = {
      {"game/windows-amd64.json", true}, {"game/qa/windows-amd64.json", false},
      {"files/a.bin", true},             {"files/ab.bin", false},
      {"exact.txt", true},               {"other/exact.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(role.IsDelegatedPath(c.path), c.delegated) << c.path;
  DelegatedRole bins;  // SHA-256 of "a" begins "ca97", of "b" "3e23"
  bins.path_hash_prefixes = std::vector<std::string>{"ca", "00"};
  EXPECT_TRUE(bins.IsDelegatedPath("a"));
  EXPECT_FALSE(bins.IsDelegatedPath("b"));
}

}  // namespace
}  // namespace talmora::tuf

namespace talmora::tuf {
namespace {

// One Ed25519 key listed under two key ids must not count twice towards a threshold.
TEST(VerifyThreshold, CountsDistinctKeysNotKeyIds) {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_NE(pkey, nullptr);
  unsigned char raw[32];
  size_t raw_length = sizeof raw;
  EVP_PKEY_get_raw_public_key(pkey, raw, &raw_length);
  const std::string data = R"({"_type":"timestamp"})";
  std::vector<uint8_t> signature(64);
  size_t signature_length = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, signature.data(), &signature_length,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);

  Key key{"ed25519", "ed25519", HexEncode({raw, raw_length})};
  std::map<std::string, Key> keys{{"id-a", key}, {"id-b", key}};
  std::map<std::string, std::vector<uint8_t>> signatures{{"id-a", signature}, {"id-b", signature}};
  auto twice = VerifyThreshold(keys, {{"id-a", "id-b"}, 2}, "timestamp", signatures, data);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "timestamp was signed by 1/2 keys");
  EXPECT_TRUE(VerifyThreshold(keys, {{"id-a", "id-b"}, 1}, "timestamp", signatures, data));
  signatures["id-a"][0] ^= 1;
  signatures["id-b"][0] ^= 1;
  EXPECT_FALSE(VerifyThreshold(keys, {{"id-a"}, 1}, "timestamp", signatures, data));
}

}  // namespace
}  // namespace talmora::tuf
