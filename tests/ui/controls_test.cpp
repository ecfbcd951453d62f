// The controls' rules without a display: press and release, focus, keys.
#include "window/controls.h"

#include <gtest/gtest.h>

namespace talmora::window {
namespace {

ui::View Installed() {
  ui::View v;
  v.Configured = true;
  v.Version = "1.0.0";
  v.Environment = "prod";
  return v;  // enabled: play (primary), all news, settings, details
}

TEST(Controls, AClickIsAReleaseOverThePressedControl) {
  const ui::Layout layout = ui::layoutFor(1200, 780);
  const ui::View view = Installed();
  Controls controls;
  controls.MouseMoved(layout, 900, 400, view);
  EXPECT_EQ(controls.hover(), ui::buttonPlay);
  controls.MouseDown(layout, 900, 400, view);
  EXPECT_EQ(controls.pressed(), ui::buttonPlay);
  EXPECT_EQ(controls.focus(), ui::buttonPlay) << "pressing takes the focus";
  EXPECT_EQ(controls.MouseUp(layout, 901, 401, view), ui::buttonPlay);
  EXPECT_EQ(controls.pressed(), Controls::kNone);

  controls.MouseDown(layout, 900, 400, view);
  EXPECT_EQ(controls.MouseUp(layout, 900, 460, view), Controls::kNone) << "released elsewhere";
  EXPECT_EQ(controls.MouseUp(layout, 900, 400, view), Controls::kNone) << "no press, no click";
  controls.MouseDown(layout, 5, 5, view);
  EXPECT_EQ(controls.pressed(), Controls::kNone) << "nothing there";
}

TEST(Controls, FocusKeysAndFollowingTheView) {
  ui::View view = Installed();
  Controls controls;
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), ui::buttonPlay) << "the first enabled control in focus order";
  controls.MoveFocus(+1, view);
  EXPECT_EQ(controls.focus(), ui::buttonDetails);
  controls.MoveFocus(-1, view);
  controls.MoveFocus(-1, view);
  EXPECT_EQ(controls.focus(), ui::buttonAllNews) << "Shift+Tab wraps";
  EXPECT_EQ(controls.Activate(view), ui::buttonAllNews);
  EXPECT_EQ(Controls::Escape(view), Controls::kNone) << "no cancel to click";

  view.Busy = true;  // a check: cancel appears; play stays enabled
  view.Action = "check";
  EXPECT_EQ(Controls::Escape(view), ui::buttonCancel);
  view.Cancelling = true;
  EXPECT_EQ(Controls::Escape(view), Controls::kNone);

  view.OpeningNews = true;  // the focused news control becomes disabled
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), ui::buttonSettings) << "play is disabled while cancelling";
  view.RestartRequested = true;
  controls.Sync(view);
  EXPECT_EQ(controls.focus(), Controls::kNone);
  EXPECT_EQ(controls.Activate(view), Controls::kNone);
}

}  // namespace
}  // namespace talmora::window
