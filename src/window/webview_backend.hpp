#pragma once
// What the window needs from the platform's web view toolkit (one implementation per OS).

#include <string>

#include "core/window_fit.hpp"

namespace orva::window {

// Makes the process DPI aware and connects to the desktop. False when there is no desktop
// to show a window on.
bool initialiseDesktop();

// The primary monitor's work area in physical pixels (after initialiseDesktop).
WorkArea desktopWorkArea();

struct WebViewWindowSpec {
  std::string title;
  WindowBounds bounds;
  std::string pageURL;
  std::string gatewayURL;
  std::string dataFolder;
};

// Creates the window with its web view, navigates, and runs the event loop until the user
// closes it. False, before showing anything, when the web view cannot be created.
bool runWebViewWindow(const WebViewWindowSpec& spec);

}  // namespace orva::window
