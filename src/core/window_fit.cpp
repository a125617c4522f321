/*
 * Works out the window's position and size by arithmetic alone; nothing here asks the system. The
 * scale made from the DPI travels inside the chosen work area to the fitting step, which
 * multiplies the requested size by it before capping. Sizes are worked out in 64 bits and narrowed
 * to int only in the result.
 */
#include "core/window_fit.hpp"

#include <algorithm>
#include <limits>

namespace orva {
namespace {

// Clamps before the cast, as converting a double outside the target's range is undefined.
std::int64_t truncateToInt(double value) {
  constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
  return static_cast<std::int64_t>(std::clamp(value, lo, hi));
}

}  // namespace

double dpiScale(int dpi) { return dpi >= 96 ? dpi / 96.0 : 1.0; }

WorkArea chooseWorkArea(std::optional<ScreenRect> workArea, int screenWidth, int screenHeight, double scale) {
  if (workArea) {
    int width = workArea->right - workArea->left;
    int height = workArea->bottom - workArea->top;
    if (width > 400 && height > 300) return {workArea->left, workArea->top, width, height, scale};
  }
  if (screenWidth <= 400 || screenHeight <= 300) return {0, 0, 1366, 720, scale};
  return {0, 0, screenWidth, screenHeight - 48, scale};
}

WindowBounds computeFittedWindowBounds(const WorkArea& area, std::int64_t requestedWidth,
                                       std::int64_t requestedHeight) {
  const std::int64_t maxWidth = std::min<std::int64_t>(truncateToInt(area.width * 0.92), area.width - 48);
  const std::int64_t maxHeight = std::min<std::int64_t>(truncateToInt(area.height * 0.92), area.height - 48);
  std::int64_t width = std::min(maxWidth, truncateToInt(static_cast<double>(requestedWidth) * area.scale));
  std::int64_t height = std::min(maxHeight, truncateToInt(static_cast<double>(requestedHeight) * area.scale));
  // The minimum wins over the 92% cap: an area 960 wide caps at 883, is raised to 900 and leaves
  // 30 pixels on either side.
  if (width < 900 && area.width >= 960) width = 900;
  if (height < 600 && area.height >= 650) height = 600;
  std::int64_t x = area.left + (area.width - width) / 2;
  std::int64_t y = area.top + (area.height - height) / 2;
  x = std::max<std::int64_t>(x, area.left + 12);
  y = std::max<std::int64_t>(y, area.top + 12);
  return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace orva
