// Metadata parsing and signature thresholds, fed with bytes that an independent signer made.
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

// Each document breaks one rule, and the exact message shows that parsing stopped at that rule and
// no other. `head` ends right after "spec_version": so a case supplies that value itself, then the
// remaining fields; `meta` is the valid listing for cases whose fault lies elsewhere.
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
      {R"({"signatures":[],"signed":{"_type":"snapshot"}})",
       "expected timestamp metadata, got \"snapshot\""},
      {R"({"signatures":[{"keyid":"a","sig":"00"},{"keyid":"a","sig":"00"}],"signed":{}})",
       "timestamp metadata: multiple signatures for keyid a"},
      {head + R"("1.0.31","version":1,"expires":"2030-01-01T00:00:00Z","meta":{}}})",
       "timestamp.meta has no \"snapshot.json\""},
      {head + R"("1.0.31","version":1,"expires":"2030-01-01T00:00:00Z",)" +
           R"("meta":{"snapshot.json":{"version":1,"length":-1}}}})",
       "timestamp.meta.snapshot.json.length must not be negative"},
  };
  for (const auto& c : cases) {
    // The case with two signatures for keyid a has an empty "signed" object, so the duplicate must
    // be reported before the missing fields are.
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
      {"game/windows-amd64.json", true},
      {"game/qa/windows-amd64.json", false},
      {"files/a.bin", true},
      {"files/ab.bin", false},
      {"exact.txt", true},
      {"other/exact.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(role.IsDelegatedPath(c.path), c.delegated) << c.path;
  DelegatedRole bins;  // SHA-256 of "a" begins "ca97", of "b" "3e23"
  // This role sets prefixes and no paths, so the hex digest of the path decides: "ca97" starts
  // with "ca", while "3e23" starts with neither entry.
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
  // A real key and signature are needed here, so that a refusal can only come from the counting.
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_NE(pkey, nullptr);
  unsigned char raw[32];
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t raw_length = sizeof raw;
  EVP_PKEY_get_raw_public_key(pkey, raw, &raw_length);
  const std::string data = R"({"_type":"timestamp"})";
  std::vector<uint8_t> signature(64);
  size_t signature_length = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument must be null and the data is signed in
  // one call.
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, signature.data(), &signature_length,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);

  Key key{"ed25519", "ed25519", HexEncode({raw, raw_length})};
  std::map<std::string, Key> keys{{"id-a", key}, {"id-b", key}};
  std::map<std::string, std::vector<uint8_t>> signatures{{"id-a", signature}, {"id-b", signature}};
  // Both ids carry a valid signature, but they name the same key, so the count is 1 of 2.
  auto twice = VerifyThreshold(keys, {{"id-a", "id-b"}, 2}, "timestamp", signatures, data);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "timestamp was signed by 1/2 keys");
  // The same input passes with threshold 1, which proves the signature good.
  EXPECT_TRUE(VerifyThreshold(keys, {{"id-a", "id-b"}, 1}, "timestamp", signatures, data));
  // Flipping one bit spoils the signature, so even a threshold of 1 is out of reach.
  signatures["id-a"][0] ^= 1;
  signatures["id-b"][0] ^= 1;
  EXPECT_FALSE(VerifyThreshold(keys, {{"id-a"}, 1}, "timestamp", signatures, data));
}

}  // namespace
}  // namespace talmora::tuf
