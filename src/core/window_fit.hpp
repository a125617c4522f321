#pragma once
// Where the window goes and how big it is, in physical pixels of the desktop's work area.

#include <cstdint>
#include <optional>

namespace orva {

struct WorkArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;  // 1.0 at 96 DPI
};

struct WindowBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// DPI divided by 96, but never below 1.0.
double dpiScale(int dpi);

// The work area from what the system told: the work-area rectangle when it is plausible
// (wider than 400 and taller than 300), else the screen less 48 pixels of task bar, else
// 1366 by 720.
WorkArea chooseWorkArea(std::optional<ScreenRect> workArea, int screenWidth, int screenHeight, double scale);

// Fits the requested size (in 96-DPI pixels) into the work area: at most 92% and 48 pixels
// short of each side, scaled by the DPI, raised to 900 by 600 on screens big enough, centred
// and kept 12 pixels from the top-left edge.
WindowBounds computeFittedWindowBounds(const WorkArea& area, std::int64_t requestedWidth,
                                       std::int64_t requestedHeight);

inline constexpr int kMinimumWindowWidth = 820;
inline constexpr int kMinimumWindowHeight = 540;

}  // namespace orva
