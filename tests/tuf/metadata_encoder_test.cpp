// Metadata written from the records the parsers give: read back, each role gives the record it
// was written from and the canonical bytes that were signed; and records read from another
// implementation's repository are written back to exactly the bytes that implementation signed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/sha256.h"
#include "platform/files.h"
#include "release/repository_layout.h"
#include "support/temp_dir.h"
#include "support/tuf_repo.h"
#include "tuf/document.h"
#include "tuf/metadata.h"

namespace talmora::tuf {
namespace {

namespace fs = std::filesystem;

// 21915 days of 86400 seconds after the epoch. A whole second matters, because the written form
// has no fraction and the value must read back equal.
constexpr std::time_t k2030 = 1893456000;  // 2030-01-01T00:00:00Z

// Builds the fields that the four role records share, with a fixed expiry so that the encoded text
// is predictable.
Common CommonOf(const char* type, int64_t version) {
  return {
      .type = type, .spec_version = std::string(kTufVersion), .version = version, .expires = k2030};
}

// Listed with k2 before k1 on purpose of order: the writer keeps a list, while the parser returns
// a map by key id, so the comparison after reading does not depend on this order.
const std::vector<Signature> kSignatures = {{"k2", "0a0b"}, {"k1", "ff00"}};

// Written with two signatures and read back by `parse`.
template <typename T, typename Parse>
::testing::AssertionResult ReadsBackAsWritten(const T& record, Parse parse) {
  // Takes the record through encoding, wrapping with signatures and parsing. Each step returns its
  // own failure, so the caller's message tells which one broke and, from the parse on, usually
  // shows the encoded text.
  auto encoded = EncodeSigned(record);
  if (!encoded) return ::testing::AssertionFailure() << encoded.error().message();
  auto parsed = parse(EncodeMetadata(*encoded, kSignatures));
  if (!parsed) return ::testing::AssertionFailure() << parsed.error().message() << ": " << *encoded;
  if (!(parsed->signed_ == record)) return ::testing::AssertionFailure() << "differs: " << *encoded;
  // Equal records are not enough, since signatures cover bytes. The canonical form found by the
  // parser must be the very text the encoder produced, or a signature made over that text would
  // not verify after reading.
  if (parsed->canonical_signed != *encoded) {
    return ::testing::AssertionFailure() << "not canonical: " << *encoded;
  }
  // The same two signatures decoded from hex: 0a0b becomes the bytes 0x0a and 0x0b.
  const std::map<std::string, std::vector<uint8_t>> signatures{{"k1", {0xff, 0x00}},
                                                               {"k2", {0x0a, 0x0b}}};
  if (parsed->signatures != signatures) return ::testing::AssertionFailure() << "signatures";
  return ::testing::AssertionSuccess();
}

TEST(MetadataEncoding, EachRoleReadsBackAsTheRecordItWasWrittenFrom) {
  Root root;
  // Assigning through a reference to the base replaces only the shared fields and leaves the
  // members of Root itself alone.
  static_cast<Common&>(root) = CommonOf(kRoot, 3);
  root.consistent_snapshot = true;
  root.keys["k1"] = {.keytype = "ed25519", .scheme = "ed25519", .public_value = "ab01"};
  // The quote, backslash and newlines in the value make the round trip depend on correct string
  // escaping.
  root.keys["k2"] = {
      .keytype = "ecdsa",
      .scheme = "ecdsa-sha2-nistp256",
      .public_value = "-----BEGIN PUBLIC KEY-----\nAB\"\\CD\n-----END PUBLIC KEY-----\n"};
  for (const char* role : {kRoot, kTimestamp, kSnapshot, kTargets}) {
    root.roles[role] = {.keyids = {"k2", "k1"}, .threshold = 2};
  }
  // Replaces the entry set by the loop, so that the roles do not all have the same keys and
  // threshold.
  root.roles[kTimestamp] = {.keyids = {"k1"}, .threshold = 1};

  Timestamp timestamp;
  static_cast<Common&>(timestamp) = CommonOf(kTimestamp, 9);
  timestamp.snapshot_meta = {
      .version = 7, .length = 512, .hashes = {{"sha256", Sha256Hex("s")}, {"sha512", "00"}}};

  Snapshot snapshot;
  static_cast<Common&>(snapshot) = CommonOf(kSnapshot, 7);
  // Only the version is set here, while the next entry also has a length and hashes, so both the
  // short and the full form are read back.
  snapshot.meta[release::MetadataName(kTargets)].version = 4;
  snapshot.meta[release::MetadataName("bins")] = {
      .version = 2, .length = 100, .hashes = {{"sha256", Sha256Hex("b")}}};

  Delegations delegations;
  delegations.keys["k3"] = {.keytype = "ed25519", .scheme = "ed25519", .public_value = "cd02"};
  // The two delegations mirror each other: this one is terminating and selects by path patterns,
  // the next is not and selects by hash prefixes. The unused selector is nullopt, which must read
  // back as absent.
  delegations.roles.push_back({.name = "game",
                               .keys = {.keyids = {"k3"}, .threshold = 1},
                               .terminating = true,
                               .paths = std::vector<std::string>{"game/*", "launcher/*.json"},
                               .path_hash_prefixes = std::nullopt});
  delegations.roles.push_back({.name = "bins",
                               .keys = {.keyids = {"k3", "k1"}, .threshold = 2},
                               .terminating = false,
                               .paths = std::nullopt,
                               .path_hash_prefixes = std::vector<std::string>{"ab", "0"}});
  // The second target has a space and non-ASCII letters in its path and a length of zero, which
  // must come back as a written value.
  auto targets = MakeTargets(
      CommonOf(kTargets, 4),
      {{.path = "game/linux-amd64.json", .length = 120, .hashes = {{"sha256", Sha256Hex("m")}}},
       {.path = "game/talmora 1.0 été.zip", .length = 0, .hashes = {{"sha512", "ee"}}}},
      delegations);
  // Must stop the test on failure, because the targets row below dereferences this result.
  ASSERT_TRUE(targets) << targets.error().message();
  Targets plain_targets = MakeTargets(CommonOf(kTargets, 1), {}).value();

  // The parsers return different types, so each row hides its own behind a function with a common
  // result. The lambdas capture by reference and run while the records are still in scope.
  const struct {
    const char* role;
    std::function<::testing::AssertionResult()> check;
  } cases[] = {
      {"root", [&] { return ReadsBackAsWritten(root, ParseRoot); }},
      {"timestamp", [&] { return ReadsBackAsWritten(timestamp, ParseTimestamp); }},
      {"snapshot", [&] { return ReadsBackAsWritten(snapshot, ParseSnapshot); }},
      {"targets with delegations", [&] { return ReadsBackAsWritten(*targets, ParseTargets); }},
      {"targets without any", [&] { return ReadsBackAsWritten(plain_targets, ParseTargets); }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check()) << c.role;
}

// A timestamp record as every signer signs it, member by member, in canonical JSON.
TEST(MetadataEncoding, TheSignedPartIsCanonicalJson) {
  // The expected text fixes what a round trip cannot: an encoder and parser that shared the same
  // mistake would still agree with each other. Keys are sorted by byte, so the underscore of _type
  // (0x5f) comes before expires (0x65).
  Timestamp timestamp;
  static_cast<Common&>(timestamp) = CommonOf(kTimestamp, 9);
  timestamp.snapshot_meta = {.version = 7, .length = 512, .hashes = {{"sha256", "ab"}}};
  EXPECT_EQ(EncodeSigned(timestamp).value(),
            R"({"_type":"timestamp","expires":"2030-01-01T00:00:00Z",)"
            R"("meta":{"snapshot.json":{"hashes":{"sha256":"ab"},"length":512,"version":7}},)"
            R"("spec_version":"1.0.31","version":9})");
  // Sorting applies to object keys only: the signatures stay in the order given, k1 before k0.
  EXPECT_EQ(EncodeMetadata("{}", {{"k1", "ff"}, {"k0", "00"}}),
            R"({"signatures":[{"keyid":"k1","sig":"ff"},{"keyid":"k0","sig":"00"}],"signed":{}})");
}

// A repository signed by @tufjs/models, with ECDSA and RSA keys and delegations: every record
// read from it is written back to exactly the bytes its signatures cover.
TEST(MetadataEncoding, AnotherImplementationsMetadataIsWrittenBackAsItWasSigned) {
  // Declared before the repository inside it, so it is destroyed after it.
  testing::TempDir dir;
  testing::TufRepo repo(dir / "repo");
  repo.Apply(R"([{"op":"init"},{"op":"key","name":"a","keyType":"ecdsa"},
                 {"op":"key","name":"b","keyType":"rsa"},
                 {"op":"delegate","name":"game","keys":["a"],"paths":["game/*"],"terminating":true},
                 {"op":"delegate","name":"bins","keys":["b"],"hashPrefixes":["0","8"]},
                 {"op":"target","path":"launcher/linux-amd64.json","content":"L"},
                 {"op":"target","role":"game","path":"game/linux-amd64.json","content":"G"},
                 {"op":"publish"}])");
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(repo.metadata())) {
    const std::string name = entry.path().filename();
    SCOPED_TRACE(name);
    const std::string bytes = platform::ReadFile(entry.path()).value();
    // Turns the three outcomes into text, so one comparison reports a parse error, an encoding
    // error or the differing bytes. The return type is deduced, so every branch must give a
    // std::string, hence the explicit conversions.
    auto written_back = [](const auto& parsed) {
      if (!parsed) return std::string("unreadable: ") + parsed.error().message();
      auto encoded = EncodeSigned(parsed->signed_);
      if (!encoded) return encoded.error().message();
      return *encoded == parsed->canonical_signed ? std::string("as signed") : *encoded;
    };
    std::string result;
    // Matching the end of the name also accepts a version prefix, as in 1.root.json. Names that
    // fit none of the three suffixes are read as targets, which is how the delegated roles game
    // and bins are covered.
    if (name.ends_with("root.json")) {
      result = written_back(ParseRoot(bytes));
    } else if (name.ends_with("timestamp.json")) {
      result = written_back(ParseTimestamp(bytes));
    } else if (name.ends_with("snapshot.json")) {
      result = written_back(ParseSnapshot(bytes));
    } else {
      result = written_back(ParseTargets(bytes));
    }
    EXPECT_EQ(result, "as signed");
    ++checked;
  }
  // Keeps the test from passing on an empty or partial directory, where the loop would compare too
  // little. It is a lower bound, so further versions of a role do no harm.
  EXPECT_GE(checked, 6) << "root, timestamp, snapshot, targets and both delegated roles";
}

}  // namespace
}  // namespace talmora::tuf
