/*
 * Writes one sample document in compact and in indented form and compares the exact text, then
 * checks string escaping on its own.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

namespace talmora {
namespace {

// "b" comes before "a" so that a writer which sorted its keys would fail.
void Sample(JsonWriter& writer) {
  writer.BeginObject();
  writer.Key("b").Int(-1);
  writer.Key("a").BeginArray().Bool(true).String("x").EndArray();
  writer.Key("empty").BeginObject().EndObject();
  writer.EndObject();
}

TEST(JsonWriter, CompactKeepsOrderAndHasNoWhitespace) {
  JsonWriter writer;
  Sample(writer);
  EXPECT_EQ(writer.text(), R"({"b":-1,"a":[true,"x"],"empty":{}})");
}

TEST(JsonWriter, IndentedHasOneMemberPerLineAndNoFinalLineBreak) {
  // The 2 is the number of spaces per level; an empty object stays "{}" on one line.
  JsonWriter writer(2);
  Sample(writer);
  EXPECT_EQ(writer.text(),
            "{\n  \"b\": -1,\n  \"a\": [\n    true,\n    \"x\"\n  ],\n  \"empty\": {}\n}");
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\t\x01", R"("\n\t\u0001")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", R"("\ufffd")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace talmora
