/*
 * Pins down the JSON form of a manifest in both directions: the exact text EncodeManifest writes,
 * and what DecodeManifest accepts or refuses. Encoding is compared as text, so field order is part
 * of the expectation; decoding is compared by fields and by encoding the result again. Decoding
 * and validation are separate steps: a document can decode well and still fail Validate, which is
 * called on the result.
 */
#include <gtest/gtest.h>

#include "release/manifest.h"

namespace talmora::release {
namespace {

const std::string kA(64, 'a');

TEST(ManifestJson, WritesFieldsInOrderFilesInByteOrderAndOmitsEmpties) {
  Manifest m;
  m.Schema = 1;
  m.Version = "1.0";
  m.Platform = "linux-amd64";
  m.Archive = "game/1.0.zip";
  m.Entry = "b";
  // The files are listed out of order; byte order puts B (0x42) before a/c (0x61) and b (0x62). A
  // size of 0 is still written, unlike the empty environment and the zero sequence.
  m.Files = {{"b", {2, kA}}, {"B", {1, kA}}, {"a/c", {0, kA}}};
  EXPECT_EQ(EncodeManifest(m),
            R"({"schema":1,"version":"1.0","platform":"linux-amd64","archive":"game/1.0.zip",)"
            R"("entry":"b","files":{"B":{"size":1,"sha256":")" +
                kA + R"("},"a/c":{"size":0,"sha256":")" + kA + R"("},"b":{"size":2,"sha256":")" +
                kA + R"("}}})");
  m.Environment = "qa";
  m.Sequence = 3;
  EXPECT_TRUE(EncodeManifest(m).starts_with(R"({"environment":"qa","sequence":3,"schema":1,)"));
  EXPECT_TRUE(EncodeManifest(m, 2).starts_with("{\n  \"environment\": \"qa\",\n"));
}

TEST(ManifestJson, RoundTripAndCaseInsensitiveKeys) {
  // The unknown member extra is skipped together with the array nested inside it.
  auto decoded = DecodeManifest(
      R"({"ENVIRONMENT":"dev","Sequence":4,"schema":1,"version":"2","Platform":"linux-amd64",)"
      R"("archive":"x.zip","entry":"e","extra":{"ignored":[1,2]},)"
      R"("files":{"e":{"SIZE":7,"Sha256":")" +
      kA + R"("}}})");
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->Environment, "dev");
  EXPECT_EQ(decoded->Sequence, 4);
  EXPECT_EQ(decoded->Files.at("e"), (File{7, kA}));
  EXPECT_TRUE(decoded->Validate());
  EXPECT_EQ(DecodeManifest(EncodeManifest(*decoded, 2)).value(), *decoded);
}

TEST(ManifestJson, MissingFilesKeyDecodesEmptyAndFailsValidation) {
  auto decoded = DecodeManifest(
      R"({"schema":1,"version":"1","platform":"linux-amd64","archive":"a.zip","entry":"e"})");
  ASSERT_TRUE(decoded);
  // The other fields are acceptable, so the count of zero files is what fails.
  EXPECT_EQ(decoded->Validate().error().message(), "invalid package paths or file count");
}

TEST(ManifestJson, HostileDocumentsGiveErrors) {
  // The head ends in a comma, so the cases built on it add the last member and the closing brace.
  // It already holds schema, which makes a second schema or Schema clash with it.
  const std::string head = R"({"schema":1,"version":"1","platform":"linux-amd64","archive":"a",)";
  struct Case {
    std::string text, message;
  } cases[] = {
      {head + R"("files":[]})",
       "json: cannot unmarshal array into field Manifest.files of type map[string]File"},
      {head + R"("files":{"e":{"size":"7"}}})",
       "json: cannot unmarshal string into field File.size of type int64"},
      {head + R"("files":{"e":{"size":1e3}}})",
       "json: cannot unmarshal number 1000.0 into field File.size of type int64"},
      {head + R"("files":{"e":{"size":1},"e":{"size":2}}})", "invalid JSON: duplicate key \"e\""},
      {head + R"("schema":"1"})", "invalid JSON: duplicate key \"schema\""},
      {head + R"("Schema":"1"})", "json: keys \"Schema\" and \"schema\" both name Manifest.schema"},
      {head + R"("files":{"e":7}})", "json: cannot unmarshal number into value of type File"},
      {"[1]", "json: cannot unmarshal array into value of type Manifest"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeManifest(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

}  // namespace
}  // namespace talmora::release
