/*
 * Covers the two steps by which JSON text becomes a struct. ParseJson must refuse malformed,
 * ambiguous or too deeply nested text before anything is decoded. ObjectDecoder then reads members
 * by name into typed fields, and Decode joins both steps for the small Record that the later tests
 * use.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace talmora {
namespace {

TEST(ParseJson, RefusesHostileDocuments) {
  struct Case {
    // The brackets of the deep document all match, so its depth is the only ground for refusing
    // it. 1e400 is valid grammar but too large for a double, and \xff is not UTF-8.
    std::string text;
    std::string message_part;
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate key \"a\""},
      {R"({"x":{"b":1,"b":1}})", "duplicate key \"b\""},
      {std::string(100000, '[') + std::string(100000, ']'), "nesting too deep"},
      {"{\"a\":\"\xff\"}", "invalid JSON"},
      {R"({"a":1e400})", "invalid JSON"},
      {R"({"a":1,})", "invalid JSON"},
      {"", "invalid JSON"},
      {R"({"a":1} x)", "invalid JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseJson(c.text);
    // Cut to 40 characters because the nested document is 200000 long.
    ASSERT_FALSE(parsed) << c.text.substr(0, 40);
    EXPECT_NE(parsed.error().message().find(c.message_part), std::string::npos)
        << parsed.error().message();
  }
}

// Keys are compared within one object only; a check that carried "k" over from a closed sibling
// would refuse this text.
TEST(ParseJson, SameKeyInSiblingObjectsIsFine) {
  EXPECT_TRUE(ParseJson(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":1},{"k":2}]})"));
}

struct Record {
  std::string name;
  int64_t size = 0;
  bool flag = false;
};

Result<Record> Decode(std::string_view text) {
  auto json = ParseJson(text);
  if (!json) return Fail(json.error());
  auto object = ObjectDecoder::Open(*json, "Record");
  if (!object) return Fail(object.error());
  Record record;
  // The list is built in full before the loop starts, so all three reads run even if the first
  // fails. The error returned is the first in the order name, size, flag.
  for (auto read : {object->Read("name", record.name), object->Read("size", record.size),
                    object->Read("flag", record.flag)}) {
    if (!read) return Fail(read.error());
  }
  return record;
}

TEST(ObjectDecoder, MatchesKeysRegardlessOfCaseAndIgnoresUnknownOnes) {
  auto record = Decode(R"({"NAME":"x","Size":9223372036854775807,"fLaG":true,"other":[1]})");
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(record->name, "x");
  // A detour through double would round this value up to 9223372036854775808, which no longer
  // fits.
  EXPECT_EQ(record->size, INT64_MAX);
  EXPECT_TRUE(record->flag);

  // A null name and the absent size and flag are not errors.
  auto empty = Decode(R"({"name":null})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
}

TEST(ObjectDecoder, RefusesWrongTypesAndAmbiguity) {
  struct Case {
    // 9223372036854775808 is one past INT64_MAX but fits 64 unsigned bits, and is quoted digit by
    // digit; twenty nines fit neither and appear rounded as 1e+20. "name" and "Name" are different
    // keys to the parser, so the decoder has to refuse the pair.
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"name":5})", "json: cannot unmarshal number into field Record.name of type string"},
      {R"({"flag":"true"})", "json: cannot unmarshal string into field Record.flag of type bool"},
      {R"({"size":1.5})", "json: cannot unmarshal number 1.5 into field Record.size of type int64"},
      {R"({"size":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field Record.size of type int64"},
      {R"({"size":99999999999999999999})",
       "json: cannot unmarshal number 1e+20 into field Record.size of type int64"},
      {R"({"size":"1"})", "json: cannot unmarshal string into field Record.size of type int64"},
      {R"([])", "json: cannot unmarshal array into value of type Record"},
      {R"({"name":"a","Name":"b"})", "json: keys \"Name\" and \"name\" both name Record.name"},
  };
  for (const auto& c : cases) {
    auto record = Decode(c.text);
    ASSERT_FALSE(record) << c.text;
    EXPECT_EQ(record.error().message(), c.message);
  }
}

}  // namespace
}  // namespace talmora
