// Layout arithmetic, button placement, hit testing and focus.
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace talmora::ui {
namespace {

// The scale is the smaller of width / 1200 and height / 780, and the space left over is split
// evenly: at 1600 by 780 the scale is 1 and (1600 - 1200) / 2 = 200 goes to the left. A window of
// no size gives scale 0 without dividing the offsets into anything odd.
TEST(Layout, ScaleAndOffsets) {
  struct Case {
    int64_t width, height;
    Layout layout;
  } cases[] = {
      {1200, 780, {1, 0, 0}},    {2400, 1560, {2, 0, 0}}, {1600, 780, {1, 200, 0}},
      {1200, 1000, {1, 0, 110}}, {0, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(layoutFor(c.width, c.height), c.layout) << c.width;
}

// Edges are scaled and rounded one by one, not the position and the size, so rectangles that share
// a design edge share a pixel edge. Here 802 * 1.25 = 1002.5 becomes 1003, and the right edge 1142
// * 1.25 = 1427.5 becomes 1428.
TEST(Layout, RectRoundsEachEdgeHalvesAwayFromZero) {
  Layout layout{1.25, 0, 0};
  EXPECT_EQ(layout.rect(802, 386, 340, 54), (PixelRect{1003, 483, 1428, 550}));
  EXPECT_EQ(layout.rect(1049, 28, 119, 34), (PixelRect{1311, 35, 1460, 78}));
  // A negative size puts the far edge first: 10 - 4 = 6 scales to 7.5 and rounds to 8, which
  // becomes the left edge, with 13 on the right.
  EXPECT_EQ(layout.rect(10, 10, -4, -2), (PixelRect{8, 10, 13, 13})) << "normalised";
  EXPECT_EQ(Layout{}.rect(5, 5, 0, 0).Width(), 0);
}

// The main slot is 54 high at y = 386, the secondary row 36 high at y = 448. Whichever button the
// view names as primary gets the main slot, and the others arrange themselves below it.
TEST(Layout, ThePrimaryActionTakesTheMainSlot) {
  View nothing;
  nothing.Configured = true;
  auto buttons = designButtons(nothing);
  EXPECT_EQ(buttons[Index(Button::kInstall)], (DesignRect{802, 386, 340, 54}));
  EXPECT_EQ(buttons[Index(Button::kPlay)], (DesignRect{802, 448, 340, 36}));

  View repair = nothing;
  repair.Version = "1";
  repair.NeedsRepair = true;
  EXPECT_EQ(designButtons(repair)[Index(Button::kRepair)], (DesignRect{802, 386, 340, 54}));

  // After a failure details is narrowed to the right part of the secondary row, where "try again"
  // is shown too.
  View failed = nothing;
  failed.Version = "1";
  failed.Failed = true;
  buttons = designButtons(failed);
  EXPECT_EQ(buttons[Index(Button::kPlay)], (DesignRect{802, 386, 340, 54}));
  EXPECT_EQ(buttons[Index(Button::kDetails)], (DesignRect{980, 448, 162, 36}));

  // Pause beside Cancel while a download runs; Resume in the main slot once paused.
  View downloading = nothing;
  // Pause and cancel split the row with a gap of 20: pause ends at 802 + 158 = 960 and cancel
  // starts at 980.
  downloading.Busy = true;
  downloading.Action = update::Action::kInstall;
  downloading.Phase = update::Phase::kDownloading;
  buttons = designButtons(downloading);
  EXPECT_EQ(buttons[Index(Button::kPause)], (DesignRect{802, 448, 158, 36}));
  EXPECT_EQ(buttons[Index(Button::kCancel)], (DesignRect{980, 448, 162, 36}));
  const Layout layout = layoutFor(1200, 780);
  EXPECT_EQ(hitButton(layout, 900, 450, downloading), Button::kPause);
  EXPECT_EQ(hitButton(layout, 1000, 450, downloading), Button::kCancel);
  // A paused download is not busy, so resume is enabled and can be hit.
  View paused = nothing;
  paused.Paused = true;
  EXPECT_EQ(designButtons(paused)[Index(Button::kResume)], (DesignRect{802, 386, 340, 54}));
  EXPECT_EQ(hitButton(layout, 900, 400, paused), Button::kResume);
}

// Rectangles include their left and top edges and exclude the right and bottom ones. For the main
// slot those are 802 + 340 = 1142 and 386 + 54 = 440, so (1141, 439) is the last pixel inside.
TEST(Layout, HitTestingAtTheEdges) {
  View v;
  v.Configured = true;  // install in the main slot, details in the secondary row
  const Layout layout = layoutFor(1200, 780);
  EXPECT_EQ(hitButton(layout, 802, 386, v), Button::kInstall);
  EXPECT_EQ(hitButton(layout, 1141, 439, v), Button::kInstall);
  EXPECT_EQ(hitButton(layout, 1142, 400, v), std::nullopt) << "right edge is outside";
  EXPECT_EQ(hitButton(layout, 900, 440, v), std::nullopt) << "bottom edge is outside";
  EXPECT_EQ(hitButton(layout, 900, 450, v), Button::kDetails);
  EXPECT_EQ(hitButton(layout, 100, 620, v), std::nullopt) << "no post, no card";
  // Being busy changes both rows: install keeps the main slot but no longer reacts, and cancel
  // takes the place that details had at the same point.
  v.Busy = true;
  v.Action = update::Action::kInstall;
  EXPECT_EQ(hitButton(layout, 900, 400, v), std::nullopt) << "disabled while busy";
  EXPECT_EQ(hitButton(layout, 900, 450, v), Button::kCancel) << "cancel shares the row";
}

// Steps follow the focus order, not the button numbers: from play (1) the next is details (13),
// then settings (9). Without a current focus, a step forward lands on the first enabled button.
TEST(Layout, FocusMovesOverEnabledButtonsAndWraps) {
  View v;
  v.Configured = true;
  v.Version = "1";  // play is primary: 1, 5, 9, 13 enabled
  EXPECT_EQ(nextFocus(std::nullopt, 1, v), Button::kPlay);
  EXPECT_EQ(nextFocus(Button::kPlay, 1, v), Button::kDetails);
  EXPECT_EQ(nextFocus(Button::kDetails, 1, v), Button::kSettings);
  EXPECT_EQ(nextFocus(Button::kAllNews, 1, v), Button::kPlay) << "wraps";
  EXPECT_EQ(nextFocus(Button::kPlay, -1, v), Button::kAllNews) << "wraps backwards";
  // With nothing enabled the search has to end with no result instead of going round for ever.
  v.RestartRequested = true;
  EXPECT_EQ(nextFocus(std::nullopt, 1, v), std::nullopt);
  View only;  // not configured: only 5, 9 and 13
  // The starting button need not be enabled. Install is disabled without a configuration, yet the
  // search goes on from its place in the order and skips play.
  EXPECT_EQ(nextFocus(Button::kInstall, 1, only), Button::kDetails);
}

}  // namespace
}  // namespace talmora::ui
