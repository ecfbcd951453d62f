// The window's sizes, the same arithmetic for the SDL2 and the Win32 window: the design space
// scaled by the desktop's DPI, whole pixels cut off, never beyond the work area.
#include "window/size_limits.h"

#include <gtest/gtest.h>

namespace talmora::window {
namespace {

TEST(SizeLimitsTest, TheDesignSpaceScalesByTheDesktopsDpiWithinTheWorkArea) {
  struct Case {
    double d;
    Size work_area;
    Size initial, minimum;
  } cases[] = {
      {1.0, {}, {1200, 780}, {980, 670}},
      {1.5, {}, {1800, 1170}, {1470, 1005}},         // 144 DPI
      {1.25, {}, {1500, 975}, {1225, 837}},          // 837.5 is cut to whole pixels
      {1.0, {1366, 705}, {1200, 705}, {980, 670}},   // a short screen cuts the height only
      {1.5, {1366, 705}, {1366, 705}, {1366, 705}},  // and the minimum too: it must fit
      {2.0, {0, 1000}, {2400, 1000}, {1960, 1000}},  // a side not known is not limited
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.d << " in " << c.work_area.width << "x" << c.work_area.height);
    EXPECT_EQ(InitialSize(c.d, c.work_area), c.initial);
    EXPECT_EQ(MinimumSize(c.d, c.work_area), c.minimum);
  }
}

}  // namespace
}  // namespace talmora::window
