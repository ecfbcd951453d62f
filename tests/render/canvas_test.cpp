// The drawing primitives, judged by the pixels they leave.
#include "render/canvas.h"

#include <gtest/gtest.h>

#include "branding/assets.h"
#include "render/faces.h"
#include "render/font.h"

namespace talmora::render {
namespace {

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};

class CanvasTest : public ::testing::Test {
 protected:
  // Runs before each test; if the fonts fail to load, the fatal failure skips the test body, so no
  // test draws without them.
  void SetUp() override {
    auto made = Faces::New(branding::RegularFont(), branding::BoldFont());
    ASSERT_TRUE(made) << made.error().message();
    faces_ = std::move(*made);
  }
  // A fresh transparent image of w × h with a canvas at scale 1.
  Image Blank(int w = 200, int h = 100) { return Image::Filled(w, h, kClear); }
  Canvas On(Image& image, double scale = 1) {
    // The canvas is given bare pointers, so the image and the fixture's faces must outlive it.
    return Canvas{&image, Scaling{scale, 0, 0}, faces_.get()};
  }
  static int Painted(const Image& image) {
    int count = 0;
    // Alpha is the last of a pixel's four bytes, at index 3, 7, 11 and so on; a partly covered
    // edge pixel counts like a full one.
    for (size_t i = 3; i < image.pixels.size(); i += 4) count += image.pixels[i] != 0;
    return count;
  }

  std::unique_ptr<Faces> faces_;
};

TEST_F(CanvasTest, BoxesSharpRoundedPillAndEmpty) {
  Image sharp = Blank();
  On(sharp).Box(10, 10, 20, 10, 0, kWhite);
  EXPECT_EQ(Painted(sharp), 200) << "exactly the rectangle";
  EXPECT_EQ(sharp.At(10, 10), kWhite);
  EXPECT_EQ(sharp.At(29, 19), kWhite);
  EXPECT_EQ(sharp.At(30, 19), kClear);

  Image rounded = Blank();
  // With radius 6 the arc's centre is (16, 16). The corner pixel's centre, (10.5, 10.5), lies
  // about 7.8 away, well outside the arc.
  On(rounded).Box(10, 10, 40, 20, 6, kWhite);
  EXPECT_EQ(rounded.At(10, 10).a, 0) << "the corner is cut";
  EXPECT_EQ(rounded.At(30, 10), kWhite) << "the edge between corners is full";

  // A radius beyond half the shorter side is that half: a pill.
  Image pill = Blank(), half = Blank();
  On(pill).Box(10, 10, 60, 20, 500, kWhite);
  On(half).Box(10, 10, 60, 20, 10, kWhite);
  EXPECT_EQ(pill.pixels, half.pixels);
  EXPECT_LT(pill.At(10, 10).a, 64) << "semicircular end: the corner stays nearly clear";
  EXPECT_GT(pill.At(10, 20).a, 128) << "while the end's middle is covered";

  Image empty = Blank();
  On(empty).Box(10, 10, 0, 20, 0, kWhite);
  On(empty).Box(10, 10, 20, -0.2, 0, kWhite);
  EXPECT_EQ(Painted(empty), 0);
  // An image without pixels: the two calls below only have to return.
  Image none = Image::Filled(0, 0, kClear);
  On(none).Box(0, 0, 10, 10, 2, kWhite);
  On(none).Text(0, 10, 12, false, "nothing", kWhite);

  Image clipped = Blank(20, 20);
  // Each box keeps a 5 by 5 part inside the image, 25 pixels at either corner.
  On(clipped).Box(-5, -5, 10, 10, 0, kWhite);
  On(clipped).Box(15, 15, 10, 10, 0, kWhite);
  EXPECT_EQ(Painted(clipped), 50) << "only what lies inside the image";
}

TEST_F(CanvasTest, ASubCanvasDrawsOnlyInsideItsRectangle) {
  Image clipped = Blank(), expected = Blank();
  const Canvas inside = On(clipped, 2).Clipped({10, 10, 20, 10});
  // At scale 2 this box covers the whole 200 by 100 image, so only the clip, pixels 20 to 59
  // across and 20 to 39 down, limits what is painted.
  inside.Box(0, 0, 100, 50, 0, kWhite);
  On(expected, 2).Box(10, 10, 20, 10, 0, kWhite);
  EXPECT_EQ(clipped.pixels, expected.pixels) << "the clip is in design units, mapped like a box";

  Image text = Blank(), cut = Blank();
  On(text).Text(5, 50, 30, true, "Launcher", kWhite);
  On(cut).Clipped({0, 0, 200, 40}).Text(5, 50, 30, true, "Launcher", kWhite);
  ASSERT_GT(Painted(text), Painted(cut)) << "the text reaches below the clip";
  // Keeps the first 40 rows, each of 200 pixels of 4 bytes, and clears the rest. Zero bytes equal
  // kClear, so the result matches an image never painted there.
  std::fill(text.pixels.begin() + 40 * 200 * 4, text.pixels.end(), 0);
  EXPECT_EQ(cut.pixels, text.pixels) << "the text above the clip's bottom, nothing below";
  Image nested = Blank();
  // The two clips meet in pixels 40 to 49 both ways, which is 10 by 10.
  On(nested).Clipped({0, 0, 50, 50}).Clipped({40, 40, 50, 50}).Box(0, 0, 200, 100, 0, kWhite);
  EXPECT_EQ(Painted(nested), 100) << "a sub-canvas of a sub-canvas keeps both clips";
}

TEST_F(CanvasTest, FittedDrawsWholeTextWhenItFitsElseAnEllipsis) {
  Face& face = faces_->FaceFor(false, 14);
  // Measure counts in 64ths of a pixel; adding 63 before the integer division rounds up, so 64
  // gives 1 and 65 gives 2.
  const double exact = static_cast<double>((face.Measure(U"Launcher") + 63) / 64);
  Image fitted = Blank(), whole = Blank();
  On(fitted).Fitted(5, 50, exact, 14, false, "Launcher", kWhite);
  On(whole).Text(5, 50, 14, false, "Launcher", kWhite);
  EXPECT_EQ(fitted.pixels, whole.pixels) << "an exact fit keeps every character";

  Image shortened = Blank(), expected = Blank();
  On(shortened).Fitted(5, 50, exact - 1, 14, false, "Launcher", kWhite);
  // The expected text is worked out separately: characters are dropped from the end until the rest
  // and the ellipsis fit together, which leaves the longest prefix that does.
  std::u32string prefix = U"Launcher";
  while (!prefix.empty() && (face.Measure(prefix + U"…") + 63) / 64 > exact - 1) prefix.pop_back();
  ASSERT_FALSE(prefix.empty());
  // Narrows each code point to one byte, which gives valid UTF-8 only because the word is ASCII.
  std::string utf8(prefix.begin(), prefix.end());
  On(expected).Text(5, 50, 14, false, utf8 + "…", kWhite);
  EXPECT_EQ(shortened.pixels, expected.pixels);

  Image tiny = Blank(), ellipsis = Blank();
  On(tiny).Fitted(5, 50, 1, 14, false, "Launcher", kWhite);
  On(ellipsis).Text(5, 50, 14, false, "…", kWhite);
  EXPECT_EQ(tiny.pixels, ellipsis.pixels) << "too narrow for anything but the ellipsis";
}

TEST_F(CanvasTest, WrappedBreaksAtSpacesInsideLongWordsAndEndsWithAnEllipsis) {
  Face& face = faces_->FaceFor(false, 14);
  // Room for two words and the space after them: a line breaks at the last space that fits.
  const double two_words = static_cast<double>((face.Measure(U"word word ") + 63) / 64);
  // Draws the expected lines one by one with Fitted, 22 pixels apart from y 20. Wrapped takes no
  // size or weight, so equal pixels also fix its text at the regular face of size 14 and its line
  // step at 22.
  auto lines = [&](const std::vector<std::string>& expected_lines) {
    Image image = Blank(300, 120);
    for (size_t i = 0; i < expected_lines.size(); ++i) {
      On(image).Fitted(5, 20 + 22.0 * i, two_words, 14, false, expected_lines[i], kWhite);
    }
    return image.pixels;
  };
  auto wrapped = [&](const std::string& text, int max_lines, double width) {
    Image image = Blank(300, 120);
    On(image).Wrapped(5, 20, width, max_lines, text, kWhite);
    return image.pixels;
  };
  EXPECT_EQ(wrapped("word word word word", 3, two_words), lines({"word word", "word word"}));
  EXPECT_EQ(wrapped(" word\n\tword   word  word ", 3, two_words), lines({"word word", "word word"}))
      << "white space runs are single spaces";
  EXPECT_EQ(wrapped("word word word word word", 2, two_words), lines({"word word", "word word…"}));
  const double four = static_cast<double>((face.Measure(U"abcd") + 63) / 64);
  Image broken = Blank(300, 120), expected = Blank(300, 120);
  On(broken).Wrapped(5, 20, four, 3, "abcdefgh", kWhite);
  On(expected).Fitted(5, 20, four, 14, false, "abcd", kWhite);
  On(expected).Fitted(5, 42, four, 14, false, "efgh", kWhite);
  EXPECT_EQ(broken.pixels, expected.pixels) << "a long word is broken inside";
  // Both texts far overrun the single 250-pixel line, so each shows the same beginning and an
  // ellipsis.
  EXPECT_EQ(wrapped(std::string(3000, 'x'), 1, 250), wrapped(std::string(2048, 'x') + "…", 1, 250));
}

}  // namespace
}  // namespace talmora::render
