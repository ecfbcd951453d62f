// The details box's lines keep every character of the diagnostics, whatever its UTF-8 length.
#include "screen/details_box.h"

#include <gtest/gtest.h>

#include "screen/renderer.h"

namespace talmora::screen {
namespace {

TEST(DetailsBox, LinesKeepEveryCharacter) {
  auto renderer = Renderer::New();
  ASSERT_TRUE(renderer) << renderer.error().message();
  render::Face& face = (*renderer)->FaceFor(false, 14);
  struct Case {
    std::string name, text;
    std::vector<std::string> lines;
    std::u32string too_wide = {};  // the box is a pixel narrower than this; empty: 1000 pixels
  } cases[] = {
      {"plain lines", "error: offline\nsecond", {"error: offline", "second"}},
      {"accents and an ellipsis", "caf\xC3\xA9 \xE2\x80\xA6", {"caf\xC3\xA9 \xE2\x80\xA6"}},
      {"beyond U+FFFF", "path /home/\xF0\x9F\x98\x80/game", {"path /home/\xF0\x9F\x98\x80/game"}},
      {"wrapped at a space", "aaaa bbbb", {"aaaa", "bbbb"}, U"aaaa b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t width = c.too_wide.empty() ? 1000 : (face.Measure(c.too_wide) + 63) / 64 - 1;
    EXPECT_EQ(DetailsLines(face, c.text, width), c.lines);
  }
}

}  // namespace
}  // namespace talmora::screen
