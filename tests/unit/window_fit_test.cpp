/*
 * Checks how a requested window size is scaled, limited and centred in a monitor's work area, and
 * how that area is chosen. Bounds are whole pixels and may be negative on a monitor left of the
 * primary one.
 */
#include <gtest/gtest.h>

#include "core/window_fit.hpp"

namespace orva {
namespace {

TEST(WindowFit, FitsIntoTheWorkArea) {
  struct Case {
    const char* name;
    WorkArea area;
    int requestW, requestH;
    WindowBounds expected;
  };
  // At scale 1.5, 1220 by 780 becomes 1830 by 1170, is cut to 92 percent of the area, 1766 by 956,
  // and centred at (1920-1766)/2 = 77 and 42. In the tiny area a margin of 24 on each side is the
  // tighter limit: 100-48 = 52.
  const Case cases[] = {
      {"1080p at 96 DPI", {0, 0, 1920, 1040, 1.0}, 1220, 780, {350, 130, 1220, 780}},
      {"1080p at 144 DPI", {0, 0, 1920, 1040, 1.5}, 1220, 780, {77, 42, 1766, 956}},
      {"small at 192 DPI", {0, 0, 1000, 700, 2.0}, 1220, 780, {40, 28, 920, 644}},
      {"too small to raise", {0, 0, 940, 620, 1.0}, 600, 400, {170, 110, 600, 400}},
      {"raised to 900 by 600", {0, 0, 1280, 680, 1.0}, 800, 500, {190, 40, 900, 600}},
      {"monitor left of the primary", {-1920, 0, 1920, 1040, 1.0}, 1220, 780, {-1570, 130, 1220, 780}},
      {"tiny area", {-100, -50, 100, 80, 1.0}, 1220, 780, {-76, -26, 52, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowBounds b = computeFittedWindowBounds(c.area, c.requestW, c.requestH);
    EXPECT_EQ(b.x, c.expected.x);
    EXPECT_EQ(b.y, c.expected.y);
    EXPECT_EQ(b.width, c.expected.width);
    EXPECT_EQ(b.height, c.expected.height);
  }
}

TEST(WindowFit, WorkAreaChoiceAndScale) {
  EXPECT_DOUBLE_EQ(dpiScale(144), 1.5);
  // 72/96 would be 0.75, but the scale does not go below 1.
  EXPECT_DOUBLE_EQ(dpiScale(72), 1.0);
  WorkArea fromRect = chooseWorkArea(ScreenRect{-1920, 0, 0, 1040}, 1920, 1080, 1.25);
  EXPECT_EQ(fromRect.left, -1920);
  EXPECT_EQ(fromRect.width, 1920);
  EXPECT_DOUBLE_EQ(fromRect.scale, 1.25);
  // A width of 400 is rejected, so the screen size is used with 48 taken off the height: 900-48 =
  // 852.
  WorkArea implausibleRect = chooseWorkArea(ScreenRect{0, 0, 400, 1000}, 1600, 900, 1.0);
  EXPECT_EQ(implausibleRect.width, 1600);
  EXPECT_EQ(implausibleRect.height, 852);
  WorkArea nothing = chooseWorkArea(std::nullopt, 0, 0, 1.0);
  EXPECT_EQ(nothing.width, 1366);
  EXPECT_EQ(nothing.height, 720);
}

}  // namespace
}  // namespace orva
