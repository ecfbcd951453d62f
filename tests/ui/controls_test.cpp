// The controls' rules without a display: press and release, focus, keys.
#include "window/controls.h"

#include <gtest/gtest.h>

#include "ui/sample_views.h"

namespace talmora::window {
namespace {

using ui::Installed;  // enabled: play (primary), all news, settings, details

// At 1200 by 780 the scale is 1 with no offsets, so the mouse positions are design coordinates.
// Play fills the main slot from (802, 386) up to (1142, 440), which holds the point (900, 400).
TEST(Controls, AClickIsAReleaseOverThePressedControl) {
  const ui::Layout layout = ui::layoutFor(1200, 780);
  const ui::View view = Installed();
  Controls controls;
  controls.MouseMoved(layout, 900, 400, view);
  EXPECT_EQ(controls.hover(), ui::Button::kPlay);
  controls.MouseDown(layout, 900, 400, view);
  EXPECT_EQ(controls.pressed(), ui::Button::kPlay);
  EXPECT_EQ(controls.focus(), ui::Button::kPlay) << "pressing takes the focus";
  EXPECT_EQ(controls.MouseUp(layout, 901, 401, view), ui::Button::kPlay);
  EXPECT_EQ(controls.pressed(), std::nullopt);

  // y = 460 lies below play's bottom edge at 440. That release also uses up the press, so the next
  // one, although over play, clicks nothing.
  controls.MouseDown(layout, 900, 400, view);
  EXPECT_EQ(controls.MouseUp(layout, 900, 460, view), std::nullopt) << "released elsewhere";
  EXPECT_EQ(controls.MouseUp(layout, 900, 400, view), std::nullopt) << "no press, no click";
  controls.MouseDown(layout, 5, 5, view);
  EXPECT_EQ(controls.pressed(), std::nullopt) << "nothing there";
}

// The enabled controls in focus order are play, details, settings and all news. One step forward
// and two back from play therefore wrap round to all news.
TEST(Controls, FocusKeysAndFollowingTheView) {
  ui::View view = Installed();
  Controls controls;
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), ui::Button::kPlay) << "the first enabled control in focus order";
  controls.MoveFocus(+1, view);
  EXPECT_EQ(controls.focus(), ui::Button::kDetails);
  controls.MoveFocus(-1, view);
  controls.MoveFocus(-1, view);
  EXPECT_EQ(controls.focus(), ui::Button::kAllNews) << "Shift+Tab wraps";
  EXPECT_EQ(controls.Activate(view), ui::Button::kAllNews);
  EXPECT_EQ(Controls::Escape(view), std::nullopt) << "no cancel to click";

  view.Busy = true;  // a check: cancel appears; play stays enabled
  view.Action = update::Action::kCheck;
  EXPECT_EQ(Controls::Escape(view), ui::Button::kCancel);
  // Once cancelling, the cancel button is still shown but disabled, and Escape follows the enabled
  // state.
  view.Cancelling = true;
  EXPECT_EQ(Controls::Escape(view), std::nullopt);

  // Sync starts again from the top of the focus order when the focused control is disabled. Play
  // and cancel are disabled and details is hidden while busy, which leaves settings as the first
  // match.
  view.OpeningNews = true;  // the focused news control becomes disabled
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), ui::Button::kSettings) << "play is disabled while cancelling";
  // A requested restart disables all controls, so the focus is dropped, and activating without a
  // focus clicks nothing.
  view.RestartRequested = true;
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), std::nullopt);
  EXPECT_EQ(controls.Activate(view), std::nullopt);
}

}  // namespace
}  // namespace talmora::window
