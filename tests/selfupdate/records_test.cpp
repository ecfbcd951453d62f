// The supervisor's records: exact formats, the 4 MiB limit, and what counts as failed.
#include "selfupdate/records.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace talmora::selfupdate {
namespace {

// Fixes the text of the checkpoint, failure set and attempt records, and the errors for malformed
// ones. Encoders and decoders work on strings; readJSON fetches the text from disk and applies the
// size limit, leaving decoding as a separate step.
TEST(Records, FormatsAreCompactAndRoundTrip) {
  Checkpoint checkpoint;
  checkpoint.Highest = 14;
  checkpoint.Good.Directory = "/home/app";
  checkpoint.Good.Manifest.Sequence = 12;
  checkpoint.Good.Manifest.Version = "1.2";
  const std::string text = EncodeCheckpoint(checkpoint);
  EXPECT_TRUE(text.starts_with(R"({"highest":14,"good":{"Directory":"/home/app","Manifest":{)"))
      << text;
  auto decoded = DecodeCheckpoint(text);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->Highest, 14);
  EXPECT_EQ(decoded->Good, checkpoint.Good);
  EXPECT_TRUE(decoded->HasGood());
  // A checkpoint without "good" still decodes; callers have to ask HasGood before using Good.
  EXPECT_FALSE(DecodeCheckpoint(R"({"highest":3})")->HasGood());

  // Keys are sorted as text, not by sequence: "10:a" comes before "9:b". False entries are kept.
  EXPECT_EQ(EncodeFailureSet({{"9:b", true}, {"10:a", true}, {"Z", false}}),
            R"({"10:a":true,"9:b":true,"Z":false})");
  EXPECT_EQ(EncodeAttempt("13:launcher/x.zip"), R"("13:launcher/x.zip")");
  EXPECT_EQ(DecodeAttempt(R"("13:launcher/x.zip")").value(), "13:launcher/x.zip");
}

TEST(Records, FailureSetRules) {
  struct Case {
    std::string text;
    std::string error;  // "" when it decodes
    size_t failed;      // keys whose value is true
  } cases[] = {
      {"{}", "", 0},
      {R"({"13:a":false,"14:b":true})", "", 1},
      {"null", "invalid launcher failure record", 0},
      {"[]", "json: cannot unmarshal array into value of type map[string]bool", 0},
      {R"({"13:a":1})", "json: cannot unmarshal number into value of type bool", 0},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeFailureSet(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(std::count_if(decoded->begin(), decoded->end(), [](auto& e) { return e.second; }),
              static_cast<long>(c.failed));
  }
}

TEST(Records, TheLimitIsTestedBeforeDecoding) {
  testing::TempDir dir;
  // Two bytes of "{}" plus the blanks make exactly kMaxRecordBytes. One more blank is still valid
  // JSON, so only the limit can refuse it.
  std::string at_limit = "{}" + std::string(kMaxRecordBytes - 2, ' ');
  testing::WriteFile(dir / "failed.json", at_limit);
  auto read = readJSON(dir / "failed.json");
  ASSERT_TRUE(read);
  EXPECT_TRUE(DecodeFailureSet(*read));
  testing::WriteFile(dir / "failed.json", at_limit + " ");
  EXPECT_EQ(readJSON(dir / "failed.json").error().message(), "launcher state exceeds limit");
  // The system code survives, so a caller can tell an absent record from a damaged one.
  EXPECT_EQ(readJSON(dir / "absent.json").error().system_code(), ENOENT);
}

}  // namespace
}  // namespace talmora::selfupdate
