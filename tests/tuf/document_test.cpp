/*
 * Exercises the document parser from three sides. Valid texts go through the Canonical helper,
 * which parses, re-encodes the root and folds an encoding error into the returned string, so one
 * table covers both outcomes. Malformed texts must fail in Parse itself, and a last test reads
 * values back through the tree.
 */
#include "tuf/document.h"

#include <gtest/gtest.h>

namespace talmora::tuf {
namespace {

std::string Canonical(const std::string& text) {
  auto document = Document::Parse(text);
  // A failed EXPECT_TRUE does not leave the function, so the check below must return before the
  // document is dereferenced. The message, with its error() call, is evaluated only on failure.
  EXPECT_TRUE(document) << text << ": " << document.error().message();
  if (!document) return "";
  auto canonical = CanonicalJson((*document)->root());
  return canonical ? *canonical : "error: " + canonical.error().message();
}

TEST(Document, CanonicalFormSortsKeysAndEscapesMinimally) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"b":1, "a":{"d":[true,null,-3],"c":"x"}})",
       R"({"a":{"c":"x","d":[true,null,-3]},"b":1})"},
      {R"({"s":"q\"b\\n\u00e9\n\/"})", "{\"s\":\"q\\\"b\\\\n\xc3\xa9\n/\"}"},
      {R"({"B":1,"a":2,"_":3})", R"({"B":1,"_":3,"a":2})"},
      {R"({"\u0062":1,"a":2})", R"({"a":2,"b":1})"},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {" [ ] ", "[]"},
      {R"({"a":1.5})", "error: canonical JSON has no floating-point numbers"},
  };
  for (const auto& c : cases) EXPECT_EQ(Canonical(c.in), c.out) << c.in;
}

TEST(Document, RefusesMalformedAndHostileText) {
  const std::string cases[] = {
      R"({"a":1,"a":2})",
      R"({"a":1,"\u0061":2})",
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\xc0\x80\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      R"({"a":"\ud800"})",
      R"({"a":99999999999999999999})",
      R"({"a":01})",
      R"({"a":1,})",
      R"({"a" 1})",
      "{\"a\":\"\x01\"}",
      R"({"a":"\x"})",
      "",
      R"({"a":1} x)",
      R"(tru)",
      R"("open)",
  };
  // The cut keeps the 200000-bracket text from flooding a failure message.
  for (const auto& text : cases) {
    EXPECT_FALSE(Document::Parse(text)) << text.substr(0, 40);
  }
}

TEST(Document, LookupAndValues) {
  auto document = Document::Parse(R"({"n":-42,"t":true,"s":"x","l":[1,"2"],"o":{}})").value();
  const JsonValue& root = document->root();
  EXPECT_EQ(root.find("n")->integer(), -42);
  EXPECT_TRUE(root.find("t")->boolean());
  EXPECT_EQ(root.find("s")->text(), "x");
  EXPECT_EQ(root.find("l")->size(), 2u);
  EXPECT_TRUE(root.find("o")->is_object());
  EXPECT_EQ(root.find("missing"), nullptr);
}

}  // namespace
}  // namespace talmora::tuf
