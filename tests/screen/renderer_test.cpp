// The launcher's renderer: the static frame made once per size and read back from the frame
// cache (also while the display starts), and a control drawn on its own over the frame.
#include "screen/renderer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "render/frame_cache.h"
#include "screen/palette.h"
#include "support/temp_dir.h"

namespace talmora::screen {
namespace {

namespace fs = std::filesystem;
using render::FrameCache;
using render::Image;

class RendererTest : public ::testing::Test {
 protected:
  std::unique_ptr<Renderer> NewRenderer(const std::string& build = "") {
    auto made = Renderer::New();
    EXPECT_TRUE(made) << made.error().message();
    if (!build.empty()) (*made)->UseFrameCache(FrameCache(dir_.path(), build));
    return std::move(*made);
  }
  testing::TempDir dir_;
};

TEST_F(RendererTest, TheStaticFrameIsMadeOncePerSize) {
  auto renderer = NewRenderer();
  const Image& first = renderer->staticFrame(1200, 780, ui::layoutFor(1200, 780));
  const uint8_t* pixels = first.pixels.data();
  EXPECT_EQ(first.At(5, 5), colorBackground);
  const Image& again = renderer->staticFrame(1200, 780, ui::layoutFor(1200, 780));
  EXPECT_EQ(again.pixels.data(), pixels) << "the same image, not redrawn";
  const Image& other = renderer->staticFrame(600, 390, ui::layoutFor(600, 390));
  EXPECT_EQ(other.width, 600);
  EXPECT_EQ(renderer->staticFrame(0, 780, ui::layoutFor(0, 780)).pixels.size(), 0u);
}

TEST_F(RendererTest, ASecondStartReadsTheFrameTheFirstDrewAndOtherBuildsFramesGo) {
  testing::WriteFile(dir_ / "frame-0ld-1200x780.rgba", "an earlier build's frame");
  auto first = NewRenderer("b1");
  const Image drawn = first->staticFrame(1200, 780, ui::layoutFor(1200, 780));
  first->SaveFirstFrame();
  EXPECT_TRUE(fs::exists(dir_ / "frame-b1-1200x780.rgba"));
  EXPECT_FALSE(fs::exists(dir_ / "frame-0ld-1200x780.rgba"));

  // The cached frame is marked, so that reading it back is seen in the pixels.
  FrameCache cache(dir_.path(), "b1");
  Image marked = *cache.Load(1200, 780);
  EXPECT_EQ(marked.pixels, drawn.pixels);
  marked.pixels[0] ^= 0xff;
  cache.Store(marked);
  auto second = NewRenderer("b1");
  EXPECT_EQ(second->staticFrame(1200, 780, ui::layoutFor(1200, 780)).pixels, marked.pixels);

  // Another size or another build draws anew.
  EXPECT_EQ(NewRenderer("b1")->staticFrame(1000, 700, ui::layoutFor(1000, 700)).width, 1000);
  EXPECT_EQ(NewRenderer("b2")->staticFrame(1200, 780, ui::layoutFor(1200, 780)).pixels,
            drawn.pixels);
}

TEST_F(RendererTest, APreparedStartDrawsTheSameFramesFromWhatItsBuildStoredLast) {
  ui::View view;
  view.Configured = true;
  auto draw = [&](Renderer& renderer, int64_t tick) {
    return renderer.Draw(1200, 780, std::nullopt, ui::Button::kInstall, std::nullopt, tick, view);
  };
  auto plain = NewRenderer();
  const Image expected = draw(*plain, 0);
  const Image expected_later = draw(*plain, 1);

  // Nothing stored: the key art is decoded while preparing.
  auto cold = NewRenderer("b1");
  cold->PrepareFirstFrame();
  EXPECT_EQ(cold->icon().width, 128) << "the emblem, decoded for the window's icon";
  EXPECT_EQ(draw(*cold, 0).pixels, expected.pixels);
  EXPECT_EQ(draw(*cold, 1).pixels, expected_later.pixels);
  cold->SaveFirstFrame();

  // Stored: read while preparing. The stored frame is marked, so that reading it is seen.
  FrameCache cache(dir_.path(), "b1");
  Image marked = *cache.Load(1200, 780);
  marked.pixels[0] ^= 0xff;
  cache.Store(marked);
  auto warm = NewRenderer("b1");
  warm->PrepareFirstFrame();
  for (int64_t tick : {0, 1}) {
    SCOPED_TRACE(tick);
    Image drawn = draw(*warm, tick);
    EXPECT_EQ(drawn.pixels[0], marked.pixels[0]) << "drawn on the stored frame";
    drawn.pixels[0] ^= 0xff;
    EXPECT_EQ(drawn.pixels, (tick == 0 ? expected : expected_later).pixels);
  }

  // A window of another size than the stored frame's: drawn anew.
  auto resized = NewRenderer("b1");
  resized->PrepareFirstFrame();
  EXPECT_EQ(resized->staticFrame(1000, 700, ui::layoutFor(1000, 700)).pixels,
            plain->staticFrame(1000, 700, ui::layoutFor(1000, 700)).pixels);
}

TEST_F(RendererTest, AControlWithoutFocusOrPressIsTheFramesPixels) {
  auto renderer = NewRenderer();
  ui::View view;
  view.Configured = true;
  Image frame = renderer->Draw(1200, 780, std::nullopt, std::nullopt, std::nullopt, 0, view);
  const ui::PixelRect r = ui::layoutFor(1200, 780).Buttons(view)[ui::Index(ui::Button::kDetails)];
  Image plain =
      renderer->DrawControl(frame, 1200, 780, ui::Button::kDetails, false, false, false, view);
  ASSERT_EQ(plain.width, r.Width());
  for (int y = 0; y < plain.height; ++y) {
    EXPECT_TRUE(std::equal(plain.Row(y), plain.Row(y) + plain.width * 4,
                           frame.Row(static_cast<int>(r.top) + y) + r.left * 4));
  }
  Image focused =
      renderer->DrawControl(frame, 1200, 780, ui::Button::kDetails, true, false, false, view);
  EXPECT_NE(focused.pixels, plain.pixels) << "the focus ring is drawn";
  EXPECT_EQ(focused.At(3, focused.height / 2), colorAccent);
}

}  // namespace
}  // namespace talmora::screen
