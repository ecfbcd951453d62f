// The one frame composition: focus and the pressed look only inside their control, the details
// box over the details panel, scrolled no further than its text.
#include "screen/compose.h"

#include <gtest/gtest.h>

#include "screen/palette.h"

namespace talmora::screen {
namespace {

using render::Image;
using ui::Button;

// The size is fixed at 1200 by 780, and the tests pass the same numbers to ui::layoutFor so that
// its rectangles fit the composed frame.
FrameInput Input(std::optional<Button> focus = std::nullopt,
                 std::optional<Button> pressed = std::nullopt) {
  return {1200, 780, focus, std::nullopt, pressed, 0};
}

// How many pixels differ inside and outside `r`.
std::pair<int, int> Differences(const Image& a, const Image& b, const ui::PixelRect& r) {
  std::pair<int, int> counts{0, 0};
  // Walks a's size, so b must be at least as large.
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      ++(r.Contains(x, y) ? counts.first : counts.second);
    }
  }
  return counts;
}

TEST(Compose, FocusAndPressAreDrawnOnlyInsideTheirControl) {
  auto renderer = Renderer::New();
  ASSERT_TRUE(renderer) << renderer.error().message();
  ui::View view;
  view.Configured = true;
  DetailsBox details;
  const Image plain = Compose(**renderer, Input(), view, details);
  const ui::PixelRect r = ui::layoutFor(1200, 780).Buttons(view)[ui::Index(Button::kDetails)];
  // Focus alone, press alone, then both together, each compared with the frame that has neither.
  for (const FrameInput& input : {Input(Button::kDetails), Input(std::nullopt, Button::kDetails),
                                  Input(Button::kDetails, Button::kDetails)}) {
    const auto [inside, outside] = Differences(plain, Compose(**renderer, input, view, details), r);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
  // kCancel is not shown in this view, so focusing and pressing it must leave every pixel as it
  // was.
  EXPECT_EQ(Compose(**renderer, Input(Button::kCancel, Button::kCancel), view, details).pixels,
            plain.pixels)
      << "a hidden control draws nothing";
}

TEST(Compose, TheDetailsBoxCoversItsRectangleAndScrollsNoFurtherThanItsText) {
  auto renderer = Renderer::New();
  ASSERT_TRUE(renderer) << renderer.error().message();
  ui::View view;
  view.Configured = true;
  view.DetailsOpen = true;
  // Starts far past the end of the text; Compose brings the line back into range and stores it in
  // details, which is why first_line() is read afterwards.
  DetailsBox details(1000);
  const Image frame = Compose(**renderer, Input(), view, details);
  EXPECT_EQ(details.first_line(), 0) << "a short text does not scroll";
  const ui::PixelRect box = ui::layoutFor(1200, 780).Details();
  // Two pixels in from the bottom right corner, where a short text leaves the panel's own colour.
  EXPECT_EQ(frame.At(static_cast<int>(box.right) - 2, static_cast<int>(box.bottom) - 2),
            colorPanel);

  // Forty lines are more than the box shows, so the last possible first line lies above 0 but well
  // below the requested 1000.
  for (int i = 0; i < 40; ++i) view.Status += "line " + std::to_string(i) + "\n";
  details = DetailsBox(1000);
  const Image scrolled = Compose(**renderer, Input(), view, details);
  const int last = details.first_line();
  EXPECT_GT(last, 20) << "scrolled to the end of the text, not beyond";
  // No Compose runs in between: the box itself remembers the limit and stays at its end, while
  // five lines back is allowed.
  details.Scroll(1);
  EXPECT_EQ(details.first_line(), last);
  details.Scroll(-5);
  EXPECT_EQ(details.first_line(), last - 5);
  EXPECT_NE(Compose(**renderer, Input(), view, details).pixels, scrolled.pixels);
}

}  // namespace
}  // namespace talmora::screen
