// Where the minimised settings dialog draws its icon. No window system paints a minimised
// client area today, so the placement is checked as the arithmetic it is.
#include <gtest/gtest.h>

#include "dialog/ConfigDlg.h"

namespace vanto {
namespace {

struct Case {
  int width, height, iconWidth, iconHeight, x, y;
};

TEST(MinimisedIcon, IsCentredWithTheLargerHalfOfAnOddRemainderLeftAndAbove) {
  const Case cases[] = {
      {32, 32, 32, 32, 0, 0},     // the icon fills the area
      {100, 50, 32, 32, 34, 9},   // even remainders split evenly
      {101, 51, 32, 32, 35, 10},  // odd: 35 left of the icon, 34 right of it
      {36, 36, 16, 16, 10, 10},
      {0, 0, 32, 32, -15, -15},  // smaller than the icon: truncated toward zero
      {10, 20, 32, 32, -10, -5},
  };
  for (const Case& c : cases) {
    int x = 99;
    int y = 99;
    CConfigDlg::IconOrigin(c.width, c.height, c.iconWidth, c.iconHeight, &x, &y);
    EXPECT_EQ(x, c.x) << c.width << "x" << c.height << " with " << c.iconWidth;
    EXPECT_EQ(y, c.y) << c.width << "x" << c.height << " with " << c.iconHeight;
  }
}

}  // namespace
}  // namespace vanto
