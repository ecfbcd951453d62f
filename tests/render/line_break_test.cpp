// The one line breaker, on widths measured with the real regular face.
#include "render/line_break.h"

#include <gtest/gtest.h>

#include "branding/assets.h"
#include "render/faces.h"

namespace talmora::render {
namespace {

// BreakLines fills a line as far as the width allows and goes back to the last space that fits;
// with none, it breaks inside the word. One space is dropped at such a break, so of two the second
// starts the next line. A leading space is no break, as that would give an empty line. Even at
// width 0 a line takes one character, which keeps the text moving forward.
TEST(LineBreak, BreaksAtSpacesInsideLongWordsAndAtLineFeeds) {
  auto faces = Faces::New(branding::RegularFont(), branding::BoldFont());
  ASSERT_TRUE(faces) << faces.error().message();
  Face& face = (*faces)->FaceFor(false, 14);
  // The width of `fits` in whole pixels: what it takes for exactly that text to fit.
  auto width_of = [&](std::u32string_view fits) { return (face.Measure(fits) + 63) / 64; };
  struct Case {
    std::string name;
    std::u32string text;
    int64_t width;
    std::vector<std::u32string> lines;
  } cases[] = {
      {"fits whole", U"word word", width_of(U"word word"), {U"word word"}},
      {"one pixel short breaks at the space",
       U"word word",
       width_of(U"word word") - 1,
       {U"word", U"word"}},
      {"at the last space that fits", U"aa bb cc dd", width_of(U"aa bb c"), {U"aa bb", U"cc dd"}},
      {"a space that does not fit is dropped", U"aaaa aaaa", width_of(U"aaaa"), {U"aaaa", U"aaaa"}},
      {"only the one space at the break", U"aa  a", width_of(U"aa "), {U"aa", U" a"}},
      {"inside a long word", U"abcdefgh", width_of(U"abcd"), {U"abcd", U"efgh"}},
      {"a leading space is no break", U" abcdef", width_of(U" abc"), {U" abc", U"def"}},
      {"at least one character", U"ab", 0, {U"a", U"b"}},
      {"line feeds", U"one\ntwo\n\nthree", 1000, {U"one", U"two", U"", U"three"}},
      {"a final line feed", U"one\n", 1000, {U"one", U""}},
      {"a space before a line feed stays", U"one \ntwo", 1000, {U"one ", U"two"}},
      {"nothing", U"", 1000, {U""}},
      {"beyond U+FFFF", U"\U0001F600\U0001F600", 1000, {U"\U0001F600\U0001F600"}},
  };
  // Line feeds separate lines rather than end them: the text with three feeds gives four lines,
  // and a final feed leaves an empty last one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BreakLines(face, c.text, c.width), c.lines);
  }
  // The width holds "aa b" but not "aa bb", so the break goes back to the space at index 2 and the
  // next line starts at 3.
  const LineBreak first = BreakLine(face, U"aa bb", width_of(U"aa b"));
  EXPECT_EQ(first.end, 2u);
  EXPECT_EQ(first.next, 3u) << "the space at the break belongs to neither line";
}

// White space here includes line feeds, tabs, the no-break space U+00A0 and the ideographic space
// U+3000. Runs at either end vanish, so text of white space alone becomes empty.
TEST(LineBreak, JoinWordsMakesEveryRunOfWhiteSpaceOneSpace) {
  EXPECT_EQ(JoinWords(U" a\n\tb \u00A0 c\u3000"), U"a b c");
  EXPECT_EQ(JoinWords(U" \n "), U"");
  EXPECT_EQ(JoinWords(U"one"), U"one");
}

}  // namespace
}  // namespace talmora::render
